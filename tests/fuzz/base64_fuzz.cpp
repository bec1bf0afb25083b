// Base64 text and the machine-bound encrypted strings that settings files keep (decryptString), both
// from files scripts read: any text decodes to something or nothing, never past its buffers, and what
// is encoded or encrypted comes back whole.
#include <cstdint>
#include <cstdlib>
#include <framework/resources/Crypt.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Crypt crypt;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::string decoded = crypt.base64Decode(text);
    if (decoded.size() > size) std::abort();
    if (crypt.base64Decode(crypt.base64Encode(text)) != text) std::abort();

    for (const bool machineBound : {false, true}) {
        crypt.decryptString(text, machineBound);
        if (crypt.decryptString(crypt.encryptString(text, machineBound), machineBound) != text) std::abort();
    }
    return 0;
}
