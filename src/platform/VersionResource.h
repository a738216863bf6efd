#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace orva {

/// The version resource of an executable: the build writes it into the ELF file as the
/// note section ".note.orva.version" (see ORVA_VERSION_RESOURCE), and these read it back
/// from any file by path.
///
/// Note layout (file byte order): namesz, descsz, type (0x4f525631), name "ORVA";
/// descriptor: signature 0xFEEF04BD, file version (most, least significant 32-bit words),
/// product version (most, least significant words), then string entries
/// "block\0name\0value\0" ended by an empty block.
struct FixedVersion {
    quint32 fileVersionMS = 0;
    quint32 fileVersionLS = 0;
    quint32 productVersionMS = 0;
    quint32 productVersionLS = 0;
};

/// No executable of ours is larger: a bigger file is refused before anything is read.
constexpr qint64 kMaxExecutableSize = qint64(256) << 20;

/// The fixed part of the file's version resource; nothing when the file is missing,
/// unreadable, not an ELF file or without the resource. The file is opened without
/// following a link and without blocking: a link, a FIFO, a device or a file over
/// kMaxExecutableSize gives nothing at once. Only the headers and the note are read.
std::optional<FixedVersion> readFixedVersion(const QString& path);
/// The same, from an executable's bytes in memory.
std::optional<FixedVersion> readFixedVersion(const QByteArray& bytes);

/// Gives exactly `length` bytes of a file at `offset`, or nothing when it cannot.
using RangeReader = std::function<QByteArray(quint64 offset, quint64 length)>;
/// The same, from a file of `size` bytes read in pieces: only the ELF header, the section
/// table, the section names and the note are asked for (a few kilobytes of any
/// executable), never a piece over 1 MiB.
std::optional<FixedVersion> readFixedVersion(quint64 size, const RangeReader& read);

/// The string value `name` of the string block `block` ("040904E4"); empty when absent
/// (the file is opened as readFixedVersion does).
QString versionString(const QString& path, const QString& block, const QString& name);
/// The same, from a file read in pieces as readFixedVersion does.
QString versionString(quint64 size, const RangeReader& read, const QString& block,
                      const QString& name);

/// The product version text ("ProductVersion" of block "040904E4"); empty when the file
/// has no version resource or no such value.
QString ProductVersionOf(const QString& path);

} // namespace orva

#define ORVA_VERSION_STRINGS_(PV)                                                                  \
    "040904E4\0ProductVersion\0" PV "\0"                                                           \
    "040904E4\0FileVersion\0" PV "\0"
// Room for the longest version text whatever the build's own, so that a publisher can
// stamp another version into a copy without moving anything in the file.
#define ORVA_VERSION_TEXT_ROOM_ "65535.65535.65535.65535-xxxxxxxx"
#define ORVA_VERSION_STRINGS_SIZE_(PV)                                                             \
    ((sizeof(ORVA_VERSION_STRINGS_(PV)) > sizeof(ORVA_VERSION_STRINGS_(ORVA_VERSION_TEXT_ROOM_))   \
          ? sizeof(ORVA_VERSION_STRINGS_(PV))                                                      \
          : sizeof(ORVA_VERSION_STRINGS_(ORVA_VERSION_TEXT_ROOM_))) +                              \
     1 + 3) /                                                                                      \
        4 * 4

/// Places the version resource in the executable; use once, in the program's main file.
/// The four parts are 16-bit numbers; PV is the product version text (a string literal).
#define ORVA_VERSION_RESOURCE(MAJ, MIN, REL, BLD, PV)                                              \
    namespace {                                                                                    \
    struct OrvaVersionNote {                                                                       \
        unsigned int namesz, descsz, type;                                                         \
        char name[8];                                                                              \
        unsigned int fixed[5];                                                                     \
        char strings[ORVA_VERSION_STRINGS_SIZE_(PV)];                                              \
    };                                                                                             \
    [[gnu::used, gnu::section(".note.orva.version"),                                               \
      gnu::aligned(4)]] const OrvaVersionNote orvaVersionNote = {                                  \
        5u,                                                                                        \
        unsigned(5 * 4 + ORVA_VERSION_STRINGS_SIZE_(PV)),                                          \
        0x4f525631u,                                                                               \
        {'O', 'R', 'V', 'A', 0, 0, 0, 0},                                                          \
        {0xFEEF04BDu, (unsigned(MAJ) << 16) | unsigned(MIN),                                       \
         (unsigned(REL) << 16) | unsigned(BLD), (unsigned(MAJ) << 16) | unsigned(MIN),             \
         (unsigned(REL) << 16) | unsigned(BLD)},                                                   \
        ORVA_VERSION_STRINGS_(PV)};                                                                \
    }
