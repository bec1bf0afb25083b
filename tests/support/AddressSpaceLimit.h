#pragma once

// While one lives, the process may map only what it maps now plus `headroom` bytes: an allocation
// beyond that fails as when the memory runs out.
#include <fstream>
#include <string>
#include <sys/resource.h>

// Under AddressSanitizer the limit is no test of running out: its allocator and its thread bookkeeping
// end the process where the plain ones fail one allocation.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSpaceLimitsTestable = false;
#else
inline constexpr bool kAddressSpaceLimitsTestable = true;
#endif

// Bytes of address space the process holds now (VmSize).
inline rlim_t addressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return rlim_t(std::stoull(line.substr(7))) * 1024;
    return 0;
}

class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(rlim_t headroom)
    {
        getrlimit(RLIMIT_AS, &m_old);
        const rlimit lower{addressSpaceInUse() + headroom, m_old.rlim_max};
        m_set = setrlimit(RLIMIT_AS, &lower) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_old); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

    bool set() const { return m_set; }

private:
    rlimit m_old{};
    bool m_set = false;
};
