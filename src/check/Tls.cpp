#include "check/Tls.h"

std::string Sha256Text(const Sha256Digest& digest)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : digest) {
        if (!out.empty())
            out += ':';
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}
