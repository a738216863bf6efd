#pragma once

#include "Result.h"

#include <QtGlobal>

namespace orva::test {

/// A set-up step of a program that is not a test (screenshots): a failure stops it with
/// the reason, for a picture of a half-made database shows nothing worth keeping.
inline void must(const Result<>& step)
{
    if (!step)
        qFatal("%s", qPrintable(step.message()));
}

} // namespace orva::test
