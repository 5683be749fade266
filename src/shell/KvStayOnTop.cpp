/*
 * Acts on floating windows only; switching the flag off makes the other flagged floating windows
 * topmost again before this one is raised among the normal ones.
 */
#include "KvStayOnTop.h"

void ApplyStayOnTop(IKvStackedWindow& window, bool on, const std::vector<IKvStackedWindow*>& others) {
    if (!window.IsFloatingWindow())
        return;
    if (on) {
        window.SetTopmost(true);
        return;
    }
    window.SetTopmost(false);
    for (IKvStackedWindow* other : others)
        if (other != nullptr && other != &window && other->IsFloatingWindow() && other->GetStayOnTopFlag())
            other->SetTopmost(true);
    window.RaiseAmongNormal();
}
