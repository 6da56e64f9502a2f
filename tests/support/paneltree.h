// Looking up panels of the game window's tree by name (the names the form resources give), and the components the
// game thread made.
#pragma once

#include <string>

#include "graphics/zorgbpanel.h"
#include "platform/component.h"

// The panel of that name at or under `p`, first in depth order; null when none.
inline TZoRGBPanel* FindPanel(TZoRGBPanel* p, const std::string& name) {
  if (p == nullptr) return nullptr;
  if (p->GetName() == name) return p;
  for (int i = 0; i < p->GetChildCount(); ++i)
    if (TZoRGBPanel* found = FindPanel(p->GetChild(i), name)) return found;
  return nullptr;
}

// The names of the panels right under `p`, in order, each after a space; a hidden one marked so: what a screen's
// wait that failed saw.
inline std::string ChildNames(TZoRGBPanel* p) {
  std::string names;
  for (int i = 0; p != nullptr && i < p->GetChildCount(); ++i)
    names += " " + p->GetChild(i)->GetName() + (p->GetChild(i)->GetVisible() ? "" : " (hidden)");
  return names;
}

// The first component of `owner` of class T (a screen or unit the game thread made with the window as owner); null
// when none.
template <class T>
T* FindComponent(const Classes::TComponent& owner) {
  for (int i = 0; i < owner.GetComponentCount(); ++i)
    if (T* c = dynamic_cast<T*>(owner.GetComponent(i))) return c;
  return nullptr;
}
