/*
 * Builds ten road-object templates from one table. Making the list creates no objects: each
 * template holds a closure that, when called, assembles a picture, tag, optional shadow child,
 * collider, engine sound for some kinds, and finally the behaviour, which is handed the shared
 * boom template. The closures hold copies of their table row, name and boom reference, so they can
 * run long after the table is gone. A row's index gives both the template's name and its place in
 * the returned list, so reordering rows changes both.
 */
#include "scenes/Traffic.h"

#include <functional>
#include <memory>

#include "game/EnemyController1.h"
#include "game/EnemyController2.h"
#include "game/EnemyController3.h"
#include "game/EnemyController5.h"
#include "game/EnemyController6.h"
#include "game/OrbController.h"
#include "game/PetrolController.h"
#include "game/StruckController1.h"
#include "game/StruckController2.h"
#include "scenes/Build.h"

namespace scenes {

namespace {

struct Kind {
  const char* art;
  const char* tag;
  float w, h;  // picture, world units
  bool shadow;
  std::function<EnemyController1&(GameObject*)> behaviour;
};

// Hides the concrete component type so that kinds with different behaviours fit one table. T must
// be EnemyController1 or derive from it, or the reference returned by the lambda won't convert.
template <class T>
std::function<EnemyController1&(GameObject*)> With() {
  return [](GameObject* o) -> EnemyController1& { return o->AddComponent<T>(); };
}

}  // namespace

std::vector<engine::TemplateRef> TrafficTemplates(const engine::TemplateRef& boom) {
  // Every road-object class shows up on the road; the two variants of a kind differ in both
  // look and behaviour.
  const Kind kinds[10] = {
      {"enemy_normal_a", "enemy_normal", 0.5f, 1.0f, true, With<EnemyController1>()},
      {"enemy_medium_a", "enemy_medium", 0.5f, 1.0f, true, With<EnemyController2>()},
      {"enemy_hard_a", "enemy_hard", 0.5f, 1.0f, true, With<EnemyController5>()},
      {"enemy_normal_b", "enemy_normal", 0.5f, 1.0f, true, With<EnemyController4>()},
      {"enemy_medium_b", "enemy_medium", 0.5f, 1.0f, true, With<EnemyController3>()},
      {"enemy_hard_b", "enemy_hard", 0.5f, 1.0f, true, With<EnemyController6>()},
      {"truck_a", "struck_1", 0.6f, 1.4f, true, With<StruckController1>()},
      {"truck_b", "struck_2", 0.6f, 1.4f, true, With<StruckController2>()},
      {"petrol_can", "petrol", 0.375f, 0.4375f, false, With<PetrolController>()},
      {"orb", "orb", 0.4375f, 0.4375f, false, With<OrbController>()},
  };
  std::vector<engine::TemplateRef> out;
  for (int i = 0; i < 10; ++i) {
    const Kind k = kinds[i];
    auto t = std::make_shared<engine::Template>();
    t->name = "enemy" + std::to_string(i);
    std::string name = t->name;
    t->build = [k, name, boom]() {
      GameObject* o = Picture(nullptr, name, k.art, k.w, k.h, {0, 0, -2});
      o->tag = k.tag;
      if (k.shadow) {
        GameObject* s = Picture(o, name + "Shadow", "car_shadow", k.w, k.h, {0.05f, -0.06f, 0.02f});
        s->GetComponent<engine::SpriteRenderer>()->sortingOrder = -1;
      }
      // Wrapped in std::string so the text is compared, not the pointers. The orb's circle is
      // sized from its width alone, 0.4375 * 0.85 = about 0.37; a car's box is 0.44 by 0.94.
      if (std::string(k.tag) == "orb") {
        auto& c = o->AddComponent<engine::Collider>();
        c.shape = engine::Collider::Shape::Circle;
        c.size = {k.w * 0.85f, k.w * 0.85f};
      } else {
        BoxCollider(o, k.w * 0.88f, k.h * 0.94f);
      }
      // Of the tags in the table only struck_1 and struck_2 begin with 's'; a new tag with that
      // first letter would get the truck engine too.
      if (k.tag[0] == 's') Sound(o, "engine", Clip::TruckEngine, true, 0.8f);
      k.behaviour(o).boomTemplate = boom;
      return o;
    };
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace scenes
