// kalvor-cli's words where the window words the same facts: a failed data file's line is the
// first line of the window's text, byte for byte, for every fault with and without its reason
// and flags (a few lines are spelled out as well); a port's line holds the lines of the port
// list's tooltip, separated by ", ".
#include "app/words/download_messages.h"
#include "app/words/port_words.h"
#include "cli/commands.h"
#include "cli/data_file_words.h"
#include "support/test_main.h"

using namespace kalvor;

Q_DECLARE_METATYPE(kalvor::DataFileFailure)
Q_DECLARE_METATYPE(kalvor::ops::PortEntry)

namespace {

// Builds one failure with fixed path, folder and figures, so only the fault, reason and flag vary
// between rows. `with_reason` chooses between "Permission denied" and an empty reason. `flag` sets
// `folder_is_file` and `part_block_left` together, so each fault is tried with both on and with
// both off, never mixed. The figures 3, 2000 and 1024 are the numbers that the spelled-out lines
// below expect.
DataFileFailure failure(DataFileFault fault, bool with_reason, bool flag) {
    DataFileFailure f;
    f.fault = fault;
    f.path = QStringLiteral("/d/KalvorDrevis7_Light_Data_1.bin");
    f.folder = QStringLiteral("/d");
    f.reason = with_reason ? QStringLiteral("Permission denied") : QString();
    f.folder_is_file = flag;
    f.part_block_left = flag;
    f.blocks_kept = 3;
    f.data_bytes = 2000;
    f.block_length = 1024;
    return f;
}

} // namespace

class TestCliWords : public QObject {
    Q_OBJECT
private slots:
    // Makes four rows per fault: with and without a reason, each with the flag on and off. The
    // loop walks the enum's values from None through PartBlock by number, so it needs them to be
    // consecutive. A fault placed after PartBlock is not tried unless the bound moves.
    void as_the_window_says_data() {
        QTest::addColumn<DataFileFailure>("facts");
        for (int n = int(DataFileFault::None); n <= int(DataFileFault::PartBlock); ++n) {
            for (const bool with_reason : {true, false}) {
                for (const bool flag : {true, false}) {
                    // The row name carries the three numbers, so a failing row names its exact
                    // combination.
                    QTest::addRow("fault %d, reason %d, flag %d", n, int(with_reason), int(flag))
                        << failure(DataFileFault(n), with_reason, flag);
                }
            }
        }
    }
    // `section('\n', 0, 0)` keeps the text before the first newline, or the whole text when it has
    // none. So the CLI line must equal the window's first line exactly.
    void as_the_window_says() {
        QFETCH(DataFileFailure, facts);
        QCOMPARE(cli::data_file_failure_line(facts),
                 data_file_failure_text(facts).section(QLatin1Char('\n'), 0, 0));
    }

    // Fixed expected strings, so the CLI and the window cannot drift apart together unnoticed.
    void spelled_out_data() {
        QTest::addColumn<DataFileFailure>("facts");
        QTest::addColumn<QString>("line");
        DataFileFailure percent = failure(DataFileFault::CreateFailed, true, false);
        // A name holding %2%1 must come out unchanged. If the path went through a later `arg()`
        // call, these markers would be filled in.
        percent.path = QStringLiteral("/d/%2%1.bin"); // a name's own %n stays as it is
        QTest::newRow("percent in the name")
            << percent << "Cannot create the data file /d/%2%1.bin: Permission denied.";
        // WriteFailed with no reason and the flag on: "3 whole block(s)" comes from `blocks_kept`,
        // and the closing sentence comes from `part_block_left`.
        QTest::newRow("part left") << failure(DataFileFault::WriteFailed, false, true)
                                   << "Writing block data to /d/KalvorDrevis7_Light_Data_1.bin "
                                      "failed: nothing more could be written. 3 whole block(s) "
                                      "were saved. The end of the file may hold part of the "
                                      "failed block.";
        // PartBlock quotes `data_bytes` (2000) and `block_length` (1024) from the helper.
        QTest::newRow("part block") << failure(DataFileFault::PartBlock, false, false)
                                    << "Cannot continue the data file "
                                       "/d/KalvorDrevis7_Light_Data_1.bin: it ends in part of a "
                                       "block (2000 bytes after the header, blocks of 1024); "
                                       "download the data into a new file.";
        // A default-made failure yields an empty line.
        QTest::newRow("nothing failed") << DataFileFailure() << QString();
    }
    void spelled_out() {
        QFETCH(DataFileFailure, facts);
        QFETCH(QString, line);
        QCOMPARE(cli::data_file_failure_line(facts), line);
    }

    void port_lines_data() {
        QTest::addColumn<ops::PortEntry>("port");
        QTest::addColumn<QString>("line");
        ops::PortEntry adapter;
        adapter.description = QStringLiteral("FT232R USB UART");
        adapter.manufacturer = QStringLiteral("FTDI");
        adapter.has_usb_ids = true;
        // Ids print as four lower-case hex digits with leading zeros kept: 0x0403 gives "0403",
        // and 0x1a86 gives "1a86" in the next row.
        adapter.vendor_id = 0x0403;
        adapter.product_id = 0x6001;
        adapter.serial_number = QStringLiteral("A50285BI");
        QTest::newRow("USB serial adapter")
            << adapter
            << "FT232R USB UART, Manufacturer: FTDI, USB 0403:6001, serial number A50285BI";
        ops::PortEntry bare_usb;
        bare_usb.has_usb_ids = true;
        bare_usb.vendor_id = 0x1a86;
        bare_usb.product_id = 0x7523;
        QTest::newRow("USB identity alone") << bare_usb << "USB 1a86:7523";
        // When it stands first, the serial number's sentence starts "Serial"; after other parts it
        // reads "serial number".
        ops::PortEntry serial;
        serial.serial_number = QStringLiteral("0001");
        QTest::newRow("serial number alone") << serial << "Serial number 0001";
        // A newline inside the description becomes ", ", the same separator used between tooltip
        // lines.
        ops::PortEntry two_lines;
        two_lines.description = QStringLiteral("Port A\nrear");
        two_lines.manufacturer = QStringLiteral("Kalvor");
        QTest::newRow("description on two lines")
            << two_lines << "Port A, rear, Manufacturer: Kalvor";
        QTest::newRow("nothing known")
            << ops::PortEntry() << "The system knows nothing more about this port";
        // `from_environment` wins: the description "ignored" must not appear in the line.
        ops::PortEntry named;
        named.from_environment = true;
        named.description = QStringLiteral("ignored");
        QTest::newRow("KALVOR_PORTS") << named << "Offered through KALVOR_PORTS";
    }
    void port_lines() {
        QFETCH(ops::PortEntry, port);
        QFETCH(QString, line);
        QCOMPARE(cli::port_about(port), line);
        // Ties the CLI to the window: the line equals the tooltip with each newline replaced by ",
        // ".
        QCOMPARE(cli::port_about(port),
                 port_tooltip(port).replace(QLatin1Char('\n'), QStringLiteral(", ")));
    }
};

KALVOR_PLAIN_TEST_MAIN(TestCliWords)

#include "test_cli_words.moc"
