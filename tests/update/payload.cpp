// A small executable carrying a version resource: the tests stamp and sign copies of it.
#include "VersionResource.h"

ORVA_VERSION_RESOURCE(1, 0, 0, 1, "1.0.0.1")

int main()
{
    return 0;
}
