#pragma once
#include "engine/Object.h"

// The home scene's controller. For now the menu is a title screen: a tap starts the race and
// the back key quits.
class HomeController : public engine::Behaviour {
 public:
  void Awake() override;
  void Start() override;
  void Update() override;
};
