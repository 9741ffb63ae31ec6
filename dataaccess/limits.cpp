#include "limits.h"

namespace dataaccess {

namespace {
Limits& current()
{
    static Limits value;
    return value;
}
}

const Limits& limits()
{
    return current();
}

void setLimits(const Limits& limits)
{
    current() = limits;
}

} // namespace dataaccess
