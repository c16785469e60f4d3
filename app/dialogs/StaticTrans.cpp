/*
 * A label that keeps its own copy of the text and back colours and passes each change to
 * CVCStatic; the back colour kTransparentBack turns transparency on there and sets no colour.
 */
#include "app/dialogs/StaticTrans.h"

CStaticTrans::CStaticTrans(wxWindow* parent, wxWindowID id, const CString& text, const wxPoint& pos,
                           const wxSize& size, long style)
    : CVCStatic(parent, id, text, pos, size, style) {
    SetTextClr(m_crText);
    CVCStatic::SetTransparent(true);
}

void CStaticTrans::SetTextColour(COLORREF colour) {
    m_crText = colour;
    SetTextClr(colour);
}

void CStaticTrans::SetBackColour(COLORREF colour) {
    m_crBack = colour;
    if (colour == kTransparentBack) {
        CVCStatic::SetTransparent(true);
    } else {
        SetBkClr(colour);
        CVCStatic::SetTransparent(false);
    }
}
