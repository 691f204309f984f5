/*
 * Turns the argument list into option values and positional arguments, checked against a table of
 * specs. Parse fills a Parsed that the header's has, value and all then query. Also resolves --out
 * into a folder, drops port names that name the same port twice, and reads block numbers.
 */
#include "cli/arguments.h"

#include "device/data_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace kalvor::cli {

bool parse(const QStringList &args, const QList<OptionSpec> &specs, Parsed *parsed,
           QString *error) {
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // A bare "--" is kept as a positional argument and parsing goes on, so options after it
        // are still read as options.
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            parsed->positional.append(arg);
            continue;
        }
        QString name = arg.mid(2);
        QString value;
        bool inline_value = false;
        // Only the first '=' splits the argument, so "--out=a=b" gives the name "out" and the
        // value "a=b".
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inline_value = true;
        }
        const auto known = std::find_if(specs.begin(), specs.end(),
                                        [&](const OptionSpec &s) { return s.name == name; });
        if (known == specs.end()) {
            *error = QStringLiteral("unknown option --%1").arg(name);
            return false;
        }
        if (known->takes_value && !inline_value) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("--%1 needs a value").arg(name);
                return false;
            }
            // The next argument is taken even when it begins with "--", so "--out --json" makes
            // "--json" the folder.
            value = args.at(++i);
        } else if (!known->takes_value && inline_value) {
            *error = QStringLiteral("--%1 takes no value").arg(name);
            return false;
        }
        // Repeated options add up in order; a flag stores one empty string each time it is given.
        parsed->values[name].append(value);
    }
    return true;
}

QString folder_option(const Parsed &p) {
    return p.has(QStringLiteral("out"))
               ? QDir::cleanPath(QDir(p.value(QStringLiteral("out"))).absolutePath())
               : documents_folder();
}

QStringList distinct_ports(const QStringList &ports) {
    QStringList kept;
    QSet<QString> seen;
    for (const QString &port : ports) {
#ifdef Q_OS_WIN
        QString key = port.toUpper();
        if (key.startsWith(QLatin1String("\\\\.\\"))) {
            key = key.mid(4); // \\.\COM10 is COM10
        }
#else
        const QString canonical = QFileInfo(port).canonicalFilePath();
        // A path that does not exist has no canonical form, so its cleaned spelling becomes the
        // key instead.
        const QString key = canonical.isEmpty() ? QDir::cleanPath(port) : canonical;
#endif
        if (!seen.contains(key)) {
            seen.insert(key);
            kept << port;
        }
    }
    return kept;
}

bool to_block(const QString &text, quint32 *block) {
    bool ok = false;
    const uint v = text.toUInt(&ok);
    // A failed conversion and zero are both refused, because blocks count from 1.
    if (!ok || v < 1) {
        return false;
    }
    *block = v;
    return true;
}

} // namespace kalvor::cli
