#pragma once

// A strong reference that g_game keeps to one object of the session (the local player, a creature,
// a container, the protocol). Unlike a plain shared_object_ptr it can be held, copied, tested,
// cleared and destroyed where the object's class is only declared, so Game.h names the world's and
// the protocol's classes without including them. Only storing an object and reading it back as its
// class (get, ->) need the class's definition; those members are compiled where they are used.
#include <framework/stdext/shared_object.h>

template<class T> class SessionRef
{
public:
    SessionRef() = default;
    SessionRef(const stdext::shared_object_ptr<T>& object) : m_object(object) {}

    stdext::shared_object_ptr<T> get() const { return stdext::shared_object_ptr<T>(static_cast<T*>(m_object.get())); }
    T* operator->() const { return static_cast<T*>(m_object.get()); }
    explicit operator bool() const { return static_cast<bool>(m_object); }
    void reset() { m_object.reset(); }

private:
    stdext::shared_object_ptr<stdext::shared_object> m_object;
};
