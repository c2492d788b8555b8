#pragma once
// The engine's own class registry: one static record per class that can be created by name
// from database records, linked into a tree while the library loads. Class tests on
// registered objects go through it, never through the language's type information.

namespace GAME
{

class RTTI_ClassInfo
{
public:
    using Factory = void* (*)();

    // Constant-initialised, so every record exists (with no name and no children) before any
    // registration runs, whatever order the library's initialisers take.
    constexpr RTTI_ClassInfo(const char* className, RTTI_ClassInfo* parent, Factory factory)
        : mClassName(className), mParentRecord(parent), mFactory(factory)
    {
    }
    // Frees the name copy and the child array at library unload.
    virtual ~RTTI_ClassInfo();
    RTTI_ClassInfo(const RTTI_ClassInfo&) = delete;
    RTTI_ClassInfo& operator=(const RTTI_ClassInfo&) = delete;

    // The registration step of this class: copies its name and joins its parent's children,
    // which stay in the engine's registration order however the initialisers were ordered.
    // Runs once per class while the library loads (single-threaded).
    void Register();

    // Null before registration.
    const char* GetName() const { return mName; }
    const RTTI_ClassInfo* GetParent() const { return mParentRecord; }
    int GetChildCount() const { return mChildCount; }
    const RTTI_ClassInfo* GetChild(int index) const;

    // True when `other` is the parent or a further ancestor; the class itself is not compared.
    bool IsDerivedFrom(const RTTI_ClassInfo& other) const;
    // A new object of the class of that exact (case-sensitive) name in this record's subtree,
    // searched depth-first in child order; null when there is none.
    void* CreateByName(const char* name) const;

private:
    const char* mClassName;
    char* mName = nullptr;
    RTTI_ClassInfo* mParentRecord;
    int mChildCount = 0;
    const RTTI_ClassInfo** mChildren = nullptr;
    Factory mFactory;
    int mOrder = 0;
};

// Runs a record's registration from a static initialiser.
class RTTI_Registration
{
public:
    explicit RTTI_Registration(RTTI_ClassInfo& record) { record.Register(); }
};

// True when the object's class is T or derives from it.
template <class T, class U> bool IsA(const U* object)
{
    if (object == nullptr)
    {
        return false;
    }
    const RTTI_ClassInfo& record = object->GetRTTIClassInfo();
    return &record == &T::classInfo || record.IsDerivedFrom(T::classInfo);
}

// The object as a T when its class is T or derives from it; null otherwise.
template <class T, class U> T* DynamicCast(U* object)
{
    return IsA<T>(object) ? static_cast<T*>(object) : nullptr;
}

} // namespace GAME

// Inside the class body of a registry root (Object, and the separate roots).
#define GAME_RTTI_DECLARE_ROOT(Class)                                                                        \
public:                                                                                                      \
    using RTTI_RootType = Class;                                                                             \
    static ::GAME::RTTI_ClassInfo classInfo;                                                                 \
    static const ::GAME::RTTI_ClassInfo& GetStaticClassInfo()                                                \
    {                                                                                                        \
        return classInfo;                                                                                    \
    }                                                                                                        \
    virtual const ::GAME::RTTI_ClassInfo& GetRTTIClassInfo() const                                           \
    {                                                                                                        \
        return classInfo;                                                                                    \
    }                                                                                                        \
    static void* RTTI_new();

// Inside the class body of every other registered class.
#define GAME_RTTI_DECLARE(Class)                                                                             \
public:                                                                                                      \
    static ::GAME::RTTI_ClassInfo classInfo;                                                                 \
    static const ::GAME::RTTI_ClassInfo& GetStaticClassInfo()                                                \
    {                                                                                                        \
        return classInfo;                                                                                    \
    }                                                                                                        \
    const ::GAME::RTTI_ClassInfo& GetRTTIClassInfo() const override                                          \
    {                                                                                                        \
        return classInfo;                                                                                    \
    }                                                                                                        \
    static void* RTTI_new();

// In one source file of the class, inside namespace GAME (or the class's own namespace).
// RTTI_new hands out the root-class pointer, so a caller may cast the void* to the root.
#define GAME_RTTI_DEFINE_CLASS(Class, ParentRecord)                                                          \
    constinit ::GAME::RTTI_ClassInfo Class::classInfo(#Class, ParentRecord, &Class::RTTI_new);               \
    void* Class::RTTI_new()                                                                                  \
    {                                                                                                        \
        return static_cast<void*>(static_cast<Class::RTTI_RootType*>(new Class()));                          \
    }                                                                                                        \
    static const ::GAME::RTTI_Registration Class##_RTTI_registration(Class::classInfo);

#define GAME_RTTI_DEFINE(Class, Parent) GAME_RTTI_DEFINE_CLASS(Class, &Parent::classInfo)
#define GAME_RTTI_DEFINE_ROOT(Class) GAME_RTTI_DEFINE_CLASS(Class, nullptr)
