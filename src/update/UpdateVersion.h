#pragma once

#include <QString>
#include <QStringList>

namespace orva {
struct FixedVersion;
}

namespace orva::update {

/// The name under which this build is published: the record name in the site's version
/// file and the file name on the site ("ORVA_INVOICE.linux-x86_64"). It never equals, nor
/// is a prefix of, nor starts with, the names of the publisher's Windows programs.
QString recordName();

/// True when `v` is a version: one to four dot-separated parts, each decimal digits only
/// and at most 65535.
bool isVersion(const QString& v);

/// Compares two versions as numbers, part by part (missing parts count as 0): negative,
/// zero or positive like strcmp. Anything that is not a version sorts below every version
/// and equal to any other non-version.
int compareVersions(const QString& a, const QString& b);

/// True when `a` is a version greater than `b`.
inline bool isNewer(const QString& a, const QString& b)
{
    return isVersion(a) && compareVersions(a, b) > 0;
}

/// The version text ("%d.%d.%d.%d") of the product version of a version resource.
QString versionText(const FixedVersion& v);

/// The version text of an executable ("%d.%d.%d.%d" of the product version in its version
/// resource); empty when the file is missing, unreadable or has no version resource, and
/// when it is no regular file (a FIFO is not waited for) or is bigger than an executable
/// copy may be.
QString GetProductVersionText(const QString& path);

/// The record of `name` in a version file: the record (text between ';') whose first
/// field, after the line breaks and blanks that separate records, is exactly `name`,
/// split at single spaces. Empty when there is none, and when that record's second field
/// is no date (day/month/year, or year-month-day): a record that lost its date would
/// otherwise give its size as the version. `undated` then tells the second case.
QStringList versionRecord(const QString& text, const QString& name, bool* undated = nullptr);

/// What the check learnt of the site, so that the window can say why it offers nothing.
enum class SiteState {
    NotChecked,  ///< no check ran (a set made by hand)
    NotSet,      ///< no update site configured
    NoNetwork,   ///< the system reports no network: nothing was asked
    Unreachable, ///< the version file could not be fetched (`Site_Error` says why)
    NoRecord,    ///< the version file names no record of this build
    Undated,     ///< this build's record has no date: ignored
    Found,       ///< `Site_Version` and `Site_Date` come from the record
};

/// The results of one check of the four places.
struct VersionSet {
    QString AppName;
    QString Application_Version;
    QString Updates_Version;
    QString Server_Version;
    QString Site_Version;
    QString Site_Date;
    QString Apply_Version;

    SiteState Site_State = SiteState::NotChecked;
    QString Site_Address; ///< the version file's address, as asked
    QString Site_Error;   ///< why it could not be fetched
    /// The server's share could not be opened (no share, or no answer): Server_Version is
    /// empty for that reason, not because the share holds no copy.
    bool Share_Unreachable = false;
    /// Why no copy can be verified (no or unreadable publisher key); empty when one can.
    /// Nothing is offered then, whatever the versions.
    QString Key_Problem;

    /// Picks Apply_Version: the greatest version of the four, the running one when none is
    /// greater; on equal versions the earlier place (running, Updates, server, site) stays.
    void chooseApplicable();
    /// True when an update applies: the applicable version is greater than the running one
    /// and copies can be verified.
    bool shouldUpdate() const
    {
        return Key_Problem.isEmpty() && isNewer(Apply_Version, Application_Version);
    }
    /// In the user's words: what was checked and what it gave, and why nothing is offered
    /// (or which version is). `updatesFolder` and `site` name the places checked.
    QString explanation() const;
};

} // namespace orva::update
