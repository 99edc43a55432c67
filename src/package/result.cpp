/*
 * Turns errno values into System-domain errors. ENOENT maps to NotFound, the permission and
 * read-only values to Denied, the space and quota values to NoSpace, and any other value to
 * Failed.
 */
#include "package/result.h"

#include <cerrno>
#include <cstring>

namespace quizrun {

Error systemError(int errnoValue, const std::string &what)
{
    SystemError code = SystemError::Failed;
    switch (errnoValue) {
    case ENOENT:
        code = SystemError::NotFound;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        code = SystemError::Denied;
        break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        code = SystemError::NoSpace;
        break;
    default:
        break;
    }
    return Error{ErrorDomain::System, static_cast<int>(code), what + ": " + std::strerror(errnoValue), errnoValue};
}

Error lastSystemError(const std::string &what)
{
    // Reads errno at the call, so it must come before anything else that could change errno.
    return systemError(errno, what);
}

Error cancelledError()
{
    return makeError(SystemError::Cancelled, "stopped on request");
}

} // namespace quizrun
