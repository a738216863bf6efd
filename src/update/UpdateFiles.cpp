#include "UpdateFiles.h"

#include "SharedFiles.h"

namespace orva::update {

bool copyInBlocks(const QString& source, const QString& target, const BlockProgress& progress,
                  QString* error, qint64 limit)
{
    if (limit < 0)
        limit = sharedfiles::limitFor(source);
    const sharedfiles::Handle in = sharedfiles::openRegular(source, limit, nullptr, error);
    if (!in.isValid())
        return false;
    sharedfiles::NewFile out;
    return out.open(target, error) && out.copyFrom(in.get(), source, limit, progress, error) &&
           out.commit(error);
}

} // namespace orva::update
