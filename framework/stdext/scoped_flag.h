#pragma once

namespace stdext {

// Sets a flag for as long as it lives and clears it at the end, also when an exception leaves the
// scope: for "already running" guards against re-entry.
class scoped_flag
{
public:
    explicit scoped_flag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~scoped_flag() { m_flag = false; }
    scoped_flag(const scoped_flag&) = delete;
    scoped_flag& operator=(const scoped_flag&) = delete;

private:
    bool& m_flag;
};

} // namespace stdext
