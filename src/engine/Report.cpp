/*
 * Live press rules add themselves to one shared list, and each query walks it afresh to pick the
 * buttons of the highest layer with a reachable one; knocks go straight to the listener.
 */
#include "engine/Report.h"

#include <algorithm>

#include "engine/Object.h"
#include "engine/Physics.h"

namespace engine {

namespace {
// Registered for as long as each lives; few at a time (a scene's controller, a promotion view).
std::vector<PressRules*>& Registry() {
  static std::vector<PressRules*> list;
  return list;
}

bool Reachable(const GameObject* o) {
  if (!o || o->IsDestroyed() || !o->activeInHierarchy()) return false;
  for (const Collider* c : o->colliders())
    if (c->enabled) return true;
  return false;
}
}  // namespace

PressRules::PressRules(int layer) : layer_(layer) { Registry().push_back(this); }

PressRules::~PressRules() { std::erase(Registry(), this); }

Report::Buttons Report::Current() {
  Buttons out;
  int best = 0;
  bool any = false;
  for (PressRules* r : Registry()) {
    // Asked before the layer checks can skip a rule, so covered rules still report driving.
    out.driving = out.driving || r->Driving();
    if (any && r->layer() < best) continue;
    std::vector<GameObject*> list;
    for (GameObject* o : r->AcceptedButtons())
      if (Reachable(o)) list.push_back(o);
    // An empty list covers nothing: if layer 1 has none reachable, layer 0's buttons stand.
    // Between equal layers, the earlier registered keeps its place.
    if (list.empty() || (any && r->layer() == best)) continue;
    out.accepted = std::move(list);
    best = r->layer();
    any = true;
  }
  return out;
}

void Report::Knocked(Knock k) {
  if (onKnock) onKnock(k);
}

}  // namespace engine
