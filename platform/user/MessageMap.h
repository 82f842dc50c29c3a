// Message maps: each class has a static table of entries, and a message is
// looked up in the class's own table before its base class's. Entries call
// their handler through a small typed thunk, so a handler's signature is
// checked by the compiler.
#pragma once

#include "CObject.h"
#include "WinUser.h"

class CCmdTarget;

// One row of a table. The lookup compares nCode, nID and nLastID only for WM_COMMAND; rows for
// other messages leave them 0. A null pfnThunk ends the table, so a real row must have a thunk.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;   // notification code, for WM_COMMAND
    UINT nID;     // first control or command id, for WM_COMMAND
    UINT nLastID; // last id of the range
    // Takes the root class so that one row type fits all tables; the macros' captureless lambdas
    // convert to this plain pointer and cast the target back.
    LRESULT (*pfnThunk)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam);
};

struct AFX_MSGMAP {
    // Null in CCmdTarget's map, which ends the walk. Being a function, it lets the base's static
    // table be built on first use, whatever the order of static initialisation.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

class CCmdTarget : public CObject {
public:

    // Finds the entry for a message in this class's map chain, or null.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, WPARAM wParam) const;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    // Virtual, so a lookup through a base pointer still starts at the object's most derived table.
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// Leaves the class in a private section: members declared after it need their own access label.
#define DECLARE_MESSAGE_MAP()                                 \
protected:                                                    \
    static const AFX_MSGMAP* GetThisMessageMap();             \
    const AFX_MSGMAP* GetMessageMap() const override;         \
                                                              \
private:

// Opens a function body and an array that END_MESSAGE_MAP closes, so the two go in pairs with only
// rows between them. The row thunks cast to ThisClass, which stays unused when a map has no rows.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                \
    {                                                                              \
        using ThisClass [[maybe_unused]] = theClass;                               \
        using TheBaseClass = baseClass;                                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

// Adds the null-thunk row that stops the scan, then links to the base through its static function.
// The virtual GetMessageMap would return the most derived map again, and the walk would never end.
#define END_MESSAGE_MAP()                                                             \
    {0, 0, 0, 0, nullptr}                                                             \
    }                                                                                 \
    ;                                                                                 \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                               \
    }

#define ON_WM_PAINT()                                                                     \
    {WM_PAINT, 0, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {                    \
         static_cast<ThisClass*>(t)->OnPaint();                                           \
         return 0;                                                                        \
     }},

// The handler's result becomes the message's result; wParam carries the device context handle.
#define ON_WM_ERASEBKGND()                                                                \
    {WM_ERASEBKGND, 0, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM) -> LRESULT {             \
         return static_cast<ThisClass*>(t)->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(w))); \
     }},

// The layer's controls ask only for WM_CTLCOLORSTATIC: its buttons and
// progress bars paint their own background and text.
#define ON_WM_CTLCOLOR()                                                                  \
    {WM_CTLCOLORSTATIC, 0, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT {       \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(t)->OnCtlColor(         \
             CDC::FromHandle(reinterpret_cast<HDC>(w)), CWnd::FromHandle(reinterpret_cast<HWND>(l)), CTLCOLOR_STATIC)); \
     }},

// Only the handler runs here: unless it passes SC_CLOSE on to the default handling, the WM_CLOSE
// that would follow is not sent.
#define ON_WM_SYSCOMMAND()                                                                \
    {WM_SYSCOMMAND, 0, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT {           \
         static_cast<ThisClass*>(t)->OnSysCommand(static_cast<UINT>(w), l);               \
         return 0;                                                                        \
     }},

#define ON_WM_QUERYDRAGICON()                                                             \
    {WM_QUERYDRAGICON, 0, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {            \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(t)->OnQueryDragIcon());  \
     }},

// Equal first and last ids make a range of one. Esc in a dialog sends IDCANCEL with code 0, so a
// row for id 2 catches it.
#define ON_COMMAND(id, memberFxn)                                                         \
    {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id),                         \
     [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {                                       \
         static_cast<ThisClass*>(t)->memberFxn();                                         \
         return 0;                                                                        \
     }},

// BN_CLICKED is 0, so this row matches the same messages as ON_COMMAND with that id; the earlier
// row in a table wins.
#define ON_BN_CLICKED(id, memberFxn)                                                      \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), static_cast<UINT>(id),                \
     [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {                                       \
         static_cast<ThisClass*>(t)->memberFxn();                                         \
         return 0;                                                                        \
     }},
