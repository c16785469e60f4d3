/*
 * Moves the keyboard focus along a list of control ids. Step starts from the control that has the
 * focus, or else from m_lastId, and tries the ids in turn until Reachable accepts one. Focus then
 * gives it the focus and records its id, which Restore and a later Step use. A mouse press on a
 * listed control clears that record.
 */
#include "app/shell/KeyRoute.h"

#include <algorithm>

#include "app/dialogs/VCBmpButton.h"

CKeyRoute::CKeyRoute(wxWindow& window, std::vector<int> order) : m_window(window), m_order(std::move(order)) {
    // A press of the mouse on a control of the route: the learner goes on with the mouse.
    for (const int id : m_order)
        if (wxWindow* control = m_window.FindWindow(id))
            control->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
                Forget();
                // Lets the press go on to the control's own handling, which would otherwise miss
                // the click.
                event.Skip();
            });
}

bool CKeyRoute::Reachable(const wxWindow* control) const {
    if (!control || !control->IsShown() || !control->IsEnabled()) return false;
    // A parked control stands outside the window.
    return wxRect(m_window.GetClientSize()).Intersects(control->GetRect());
}

wxWindow* CKeyRoute::Focused() const {
    // The focus may sit in an inner part of a control, so the search climbs the parents to the
    // listed control that is a direct child of the window.
    for (wxWindow* focus = wxWindow::FindFocus(); focus && focus != &m_window; focus = focus->GetParent())
        if (std::find(m_order.begin(), m_order.end(), focus->GetId()) != m_order.end() &&
            focus->GetParent() == &m_window)
            return focus;
    return nullptr;
}

void CKeyRoute::Focus(wxWindow& control) {
    m_lastId = control.GetId();
    if (auto* button = dynamic_cast<CVCBmpButton*>(&control))
        button->SetKeyboardFocus();
    else
        control.SetFocus();
}

wxWindow* CKeyRoute::Step(bool forward) {
    const int count = static_cast<int>(m_order.size());
    if (count == 0) return nullptr;
    const wxWindow* focused = Focused();
    const int from = focused ? focused->GetId() : m_lastId;
    const auto at = std::find(m_order.begin(), m_order.end(), from);
    // From nowhere, a step forward starts at the first control, a step back at the last.
    int index = at != m_order.end() ? static_cast<int>(at - m_order.begin()) : forward ? -1 : count;
    // When the start is in the list, the last try is that control itself: if it alone is
    // reachable, it gets the focus again.
    for (int tried = 0; tried < count; ++tried) {
        // Adding count keeps a step back from going negative: with 3 controls, index 0 goes to -1
        // and then to 2.
        index = ((forward ? index + 1 : index - 1) % count + count) % count;
        wxWindow* control = m_window.FindWindow(m_order[static_cast<std::size_t>(index)]);
        if (control && control->GetParent() == &m_window && Reachable(control)) {
            Focus(*control);
            return control;
        }
    }
    return nullptr;
}

bool CKeyRoute::Restore() {
    if (m_lastId == 0) return false;
    wxWindow* control = m_window.FindWindow(m_lastId);
    if (!Reachable(control)) return false;
    Focus(*control);
    return true;
}
