#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <map>

// The command line as kalvor-cli reads it.
namespace kalvor::cli {

struct OptionSpec {
    QString name; // without the leading "--"
    bool takes_value;
};

struct Parsed {
    std::map<QString, QStringList> values; // option -> every value given (flags: one "")
    QStringList positional;
    bool has(const QString &name) const { return values.count(name) > 0; }
    QString value(const QString &name) const {
        const auto it = values.find(name);
        return it == values.end() || it->second.isEmpty() ? QString() : it->second.last();
    }
    QStringList all(const QString &name) const {
        const auto it = values.find(name);
        return it == values.end() ? QStringList() : it->second;
    }
};

// Options as "--name value" or "--name=value"; anything not starting with "--" is positional.
bool parse(const QStringList &args, const QList<OptionSpec> &specs, Parsed *parsed, QString *error);

// --out as an absolute, clean path; the Documents folder without it.
QString folder_option(const Parsed &p);

// The ports named, each once: a port named in two ways (/dev/pts/4, /dev/pts//4, a link to
// it; COM3 and com3 on Windows) keeps the first name given.
QStringList distinct_ports(const QStringList &ports);

// A block number from 1 on.
bool to_block(const QString &text, quint32 *block);

} // namespace kalvor::cli
