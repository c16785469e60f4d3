// CKeyRoute: the keyboard's way through a window's controls, as a dialog of
// the desktop moves its focus with Tab and Shift+Tab. The route is a fixed
// order of control ids of one window; a step goes to the next (or previous)
// control of that order that can take the focus now (it exists, is shown,
// enabled and inside the window's client area), round from the end to the
// start. The route remembers the control it focused last, so that the focus
// can come back to it after a menu or a dialog took it (Restore) and a step
// from elsewhere (the lesson page, the window itself) goes on from there; a
// mouse press on a control of the route (or Forget) ends that. The controls
// exist when the route is made.
//
// A skinned button (CVCBmpButton) gets the focus with its focus ring on show;
// other controls as the toolkit shows their focus. UI thread only; the window
// outlives the route.
#pragma once

#include <wx/window.h>

#include <vector>

class CKeyRoute {
public:
    CKeyRoute(wxWindow& window, std::vector<int> order);

    // One step forward (Tab) or back (Shift+Tab): the control now focused,
    // null when none of the route can take the focus.
    wxWindow* Step(bool forward);
    // The route's control that has the focus now, or null.
    wxWindow* Focused() const;
    // Gives the focus back to the control focused last by the route; false
    // (nothing changed) when there is none or it cannot take the focus now.
    bool Restore();
    // Forgets the control focused last (the learner went on with the mouse).
    void Forget() { m_lastId = 0; }
    // Whether a control can take the focus now.
    bool Reachable(const wxWindow* control) const;

private:
    void Focus(wxWindow& control);

    wxWindow& m_window;
    std::vector<int> m_order;
    int m_lastId = 0;
};
