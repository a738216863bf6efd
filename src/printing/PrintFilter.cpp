/*
 * Turns the column filters of a grid into one SQL condition plus the parameters it needs. Each
 * usable filter becomes a parenthesised group of alternatives, and the groups are joined with
 * "and". Column names are checked against the field list and an identifier pattern before they
 * enter the text, while values go into the parameter map.
 */
#include "PrintFilter.h"

#include "DataSet.h"

#include <QRegularExpression>

namespace orva::printing {

namespace {

// Firebird refuses IN lists longer than 1500 items; longer choices are split.
constexpr int kInChunk = 1000;

// The result points into the given list and is valid only while that list is unchanged; null means
// no such field.
const data::FieldInfo* fieldNamed(const QList<data::FieldInfo>& fields, const QString& name)
{
    for (const data::FieldInfo& f : fields) {
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    }
    return nullptr;
}

} // namespace

PrintFilter buildPrintFilter(const QList<DataGrid::ColumnFilter>& filters,
                             const QList<data::FieldInfo>& fields)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Z][A-Z0-9_$]*$"));
    PrintFilter out;
    QStringList parts;
    int n = 0;
    for (const DataGrid::ColumnFilter& f : filters) {
        const QString name = f.field.toUpper();
        const data::FieldInfo* info = fieldNamed(fields, name);
        // Only real columns of the query can be named in SQL (and nothing else is pasted).
        if (!info || info->calculated || !identifier.match(name).hasMatch())
            continue;
        const QString column = name == u"NOM" ? QString::fromLatin1(kNomSubSelect) : name;
        // Counts accepted filters only. If the first filter is skipped, the second one gets the
        // PF1 names.
        ++n;
        QStringList alternatives;
        QStringList chunk;
        bool withEmpty = false;
        int v = 0;
        // Closes the current chunk as one IN group. With 2500 values it yields groups of 1000,
        // 1000 and 500; an empty chunk adds nothing, so "IN ()" is not produced.
        auto flush = [&] {
            if (!chunk.isEmpty())
                alternatives << QStringLiteral("%1 IN (%2)").arg(column, chunk.join(u", "));
            chunk.clear();
        };
        for (const QVariant& value : f.values) {
            if (!value.isValid() || value.isNull()) {
                withEmpty = true;
                continue;
            }
            const QString p = QStringLiteral("PF%1_%2").arg(n).arg(++v);
            out.params.insert(p, value);
            chunk << u':' + p;
            if (chunk.size() == kInChunk)
                flush();
        }
        flush();
        // IN does not match NULL, so the empty choice needs its own test. Text columns also accept
        // the empty string.
        if (withEmpty) {
            alternatives << QStringLiteral("%1 IS NULL").arg(column);
            if (info->type == QMetaType::QString)
                alternatives << QStringLiteral("%1 = ''").arg(column);
        }
        // A filter that allows nothing shows nothing.
        parts << (alternatives.isEmpty() ? QStringLiteral("1=0")
                                         : u'(' + alternatives.join(QStringLiteral(" OR ")) + u')');
    }
    out.condition = parts.join(QStringLiteral(" and "));
    return out;
}

} // namespace orva::printing
