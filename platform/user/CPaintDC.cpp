/*
 * Borrows the painter held in the window's state; with no state, painter or widget, the context
 * stays unbound.
 */
#include "CPaintDC.h"

#include "CWnd.h"
#include "GdiQt.h"
#include "WindowImpl.h"

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr)
{
    user::WindowState* state = user::StateOf(m_hWnd);
    if (state && state->painter && state->widget)
        BindPainter(*this, state->painter, state->widget->size());
}

CPaintDC::~CPaintDC() = default;
