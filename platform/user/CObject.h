// Run-time class information: a class's name and its base, as DECLARE_DYNAMIC records them.
#pragma once

// Gives each class that uses the macros one static record linked to its base's, so following
// m_pBaseClass from GetRuntimeClass() leads up to CObject, whose base is null.
struct CRuntimeClass {
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;

};

class CObject {
public:
    virtual ~CObject() = default;
    static const CRuntimeClass classCObject;
    virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
};

inline const CRuntimeClass CObject::classCObject = {"CObject", nullptr};

#define RUNTIME_CLASS(className) (&className::class##className)

// Leaves the access level public, so members declared after it need their own specifier.
#define DECLARE_DYNAMIC(className)                        \
public:                                                   \
    static const CRuntimeClass class##className;          \
    const CRuntimeClass* GetRuntimeClass() const override;

// Belongs in one source file only, as it defines non-inline members; for (CStatic, CWnd) the
// record is {"CStatic", &CWnd::classCWnd}.
#define IMPLEMENT_DYNAMIC(className, baseClassName)                                            \
    const CRuntimeClass className::class##className = {#className, RUNTIME_CLASS(baseClassName)}; \
    const CRuntimeClass* className::GetRuntimeClass() const { return RUNTIME_CLASS(className); }
