// The register's subcommands as processes, on a SQLite file and on a PostgreSQL server of
// the suite's own: the bench workflow, bad input that must leave the register as it was,
// downloads that end early, and two recorders at once.
#include "tool_process.h"

#include "cellregister/cell_register.h"
#include "files.h"
#include "link/protocol.h"
#include "pty_device.h"
#include "register_backends.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <memory>

namespace {

constexpr int kDeviceCom = 7;

// Board lines " Group N       0RR.Rm~     V.VVVV": groups counting from firstGroup (modulo 256),
// resistances from 30.0 to 59.9 mΩ, voltages given.
QByteArray boardFile(int count, int firstGroup, const std::function<int(int)> &millivolts)
{
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        const int r = 300 + (i * 37) % 300;
        text += " Group " + QByteArray::number((firstGroup + i) % 256) + "       0"
            + QByteArray::number(r / 10) + '.' + QByteArray::number(r % 10) + "m"
            + analyzer::kOhmGbk + "     " + QByteArray::number(millivolts(i) / 1000.0, 'f', 3)
            + "V\r\n";
    }
    return text;
}

QJsonArray json(const ToolRun &run)
{
    return QJsonDocument::fromJson(run.out).array();
}

// The file a failed record names at the end of its message.
QString keptFile(const QByteArray &err)
{
    return QString::fromLocal8Bit(err).section(QStringLiteral("are in "), 1).trimmed();
}

// Another program's write under way: the register's write lock, held until destroyed.
struct LockHolder {
    explicit LockHolder(const QString &address) : reg(cellregister::locate(address)), write(reg) { }
    cellregister::CellRegister reg;
    cellregister::CellRegister::Transaction write;
};

} // namespace

class TestCliRegister : public QObject {
    Q_OBJECT

    RegisterBackends backends_;

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = backends_.folder() + u'/' + name;
        return writeFile(path, bytes) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(backends_.start().isEmpty(), qPrintable(backends_.server().error()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(backends_.folder() + QStringLiteral("/data")));
    }

    void optionsFollowTheToolsConventions_data()
    {
        QTest::addColumn<QStringList>("command");
        for (const char *name : {"record", "capacity", "cells", "cell", "export", "pack"})
            QTest::newRow(name) << QStringList{name};
        QTest::newRow("match --db") << QStringList{"match", "--db", "x.sqlite"};
    }
    // --help wins over any fault; a fault is one line and a pointer to the help.
    void optionsFollowTheToolsConventions()
    {
        QFETCH(QStringList, command);
        const ToolRun help = runTool(command + QStringList{"--no-such", "--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.out.startsWith("Usage: battery-analyzer-cli " + command.front().toUtf8()),
                 help.out.constData());
        if (command.size() == 1)
            QCOMPARE(runTool({"help", command.front()}).out, help.out);
        const ToolRun bad = runTool(command + QStringList{"--no-such"}, backends_.folder());
        QCOMPARE(bad.exitCode, 2);
        QCOMPARE(bad.err,
                 "battery-analyzer-cli: " + command.front().toUtf8()
                     + ": unknown option '--no-such'\nTry "
                       "'battery-analyzer-cli "
                     + command.front().toUtf8() + " --help'.\n");
    }

    void benchWeek_data()
    {
        QTest::addColumn<QString>("backend");
        for (const QString &b : RegisterBackends::names())
            QTest::newRow(qPrintable(b)) << b;
    }
    // A week at the bench in Berlin for 200 cells: day 0 before the change to summer time
    // and day 7 after it, measured in another order that a scanner's file of labels gives, a
    // charger's CSV with its faults, a mistaken record taken back, a 13S4P and a 14S10P pack
    // matched under rules they keep, a failed cell swapped out and retired, labels on 12 mm
    // tape, the report and the export. The numbers are worked out here from what was recorded.
    void benchWeek()
    {
        QFETCH(QString, backend);
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        const auto restoreZone =
            qScopeGuard([&] { zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone); });
        const QString db = backends_.fresh(backend);
        constexpr int kCells = 200;
        const auto label = [](int i) {
            return QStringLiteral("A%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        };
        const auto day0 = [](int i) { return 4150 + i % 3; };
        // A011 loses 120 mV over the week; the others 2 to 4 mV.
        const auto day7 = [](int i) { return i == 10 ? 4030 : 4148 - i % 3; };
        // In mAh, of every cell but A012, which the charger did not measure.
        const auto capacity = [](int i) { return i == 2 ? 2500.0 : 2000 + (i * 53) % 400 + 0.5; };
        QCOMPARE(runTool({"record", file("day0.txt", boardFile(kCells, 1, day0)), "--cells",
                          "A001..A200", "--rest-start", "--at", "2026-03-25T09:00", "--db", db})
                     .exitCode,
                 0);
        // A charger's file: its own column names, a BOM, CR LF, a label in lower case, a
        // thousands mark, A012 not measured, and A003 measured twice.
        QByteArray charger = "\xEF\xBB\xBFSlot;Cell ID;Capacity (mAh)\r\n";
        for (int i = 0; i < kCells; ++i) {
            const QByteArray mah =
                QByteArray::number(int(capacity(i)) - 2000).rightJustified(3, '0');
            charger += QByteArray::number(i + 1) + ';'
                + (i == 4 ? label(i).toLower() : label(i)).toUtf8() + ';'
                + (i == 11 ? QByteArray() : "2." + mah + ",5") + "\r\n";
        }
        charger += "201;A003;2.500,0\r\n";
        const QString chargerFile = file("charger.csv", charger);
        const ToolRun twice = runTool({"capacity", chargerFile, "--db", db});
        QCOMPARE(twice.exitCode, 10);
        QVERIFY2(twice.err.contains(":202: cell A003 is named twice"), twice.err.constData());
        const ToolRun imported =
            runTool({"capacity", chargerFile, "--repeated", "last", "--db", db});
        QCOMPARE(imported.exitCode, 0);
        QVERIFY2(imported.err.contains("imported 199 capacities")
                     && imported.err.contains("skipped 1 lines without a capacity"),
                 imported.err.constData());
        // Day 7 the cells come off the shelf last first; the scanner's file says so.
        QByteArray scanned = "\xEF\xBB\xBF";
        for (int i = kCells - 1; i >= 0; --i)
            scanned +=
                (i % 50 == 0 ? " " : "") + label(i).toUtf8() + "\r\n" + (i == 100 ? "\r\n" : "");
        const QString scanFile = file("scanned.txt", scanned);
        const QString day7File =
            file("day7.txt", boardFile(kCells, 1, [&](int j) { return day7(kCells - 1 - j); }));
        // A time ahead of the clock is refused.
        QCOMPARE(runTool({"record", day7File, "--cells-from", scanFile, "--at", "2099-01-01T09:00",
                          "--db", db})
                     .exitCode,
                 2);
        // Recorded twice by mistake, and the second run taken back.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(runTool({"record", day7File, "--cells-from", scanFile, "--at",
                              "2026-04-01T09:00", "--db", db})
                         .exitCode,
                     0);
        const QJsonArray runs = json(runTool({"runs", "--format", "json", "--db", db}));
        QCOMPARE(runs.size(), 3);
        QCOMPARE(
            runTool({"undo", QString::number(runs[2]["run"].toInteger()), "--db", db}).exitCode, 0);

        // Day 0 at 09:00 CET to day 7 at 09:00 CEST: a week to the user, 6 d 23 h elapsed.
        const double days =
            QDateTime::fromString("2026-03-25T09:00:00+01:00", Qt::ISODate)
                .msecsTo(QDateTime::fromString("2026-04-01T09:00:00+02:00", Qt::ISODate))
            / 86'400'000.0;
        QCOMPARE(days, 6.0 + 23.0 / 24);
        const ToolRun cells = runTool({"cells", "--format", "json", "--max-self-discharge", "2",
                                       "--min-capacity", "2000", "--db", db});
        const QJsonArray rows = json(cells);
        QCOMPARE(rows.size(), kCells);
        for (int i = 0; i < kCells; ++i) {
            const QJsonValue row = rows[i];
            QCOMPARE(row["label"].toString(), label(i));
            QCOMPARE(row["measurements"].toInt(), 2);
            const double expected = (day0(i) - day7(i)) / days;
            QVERIFY2(std::abs(row["self_discharge_mv_per_day"].toDouble() - expected) < 0.006,
                     qPrintable(row["label"].toString()));
            if (i != 11)
                QCOMPARE(row["capacity_mah"].toDouble(), capacity(i));
            QCOMPARE(row["verdict"].toString(),
                     i == 10 || i == 11 ? QStringLiteral("fail") : QStringLiteral("pass"));
        }

        // Both packs from the cells that pass, each saved with its rules; their groups'
        // capacity sums as the charger's values give them.
        QHash<QString, QStringList> packs;
        QSet<QString> used;
        for (const auto &[name, series, parallel] :
             {std::tuple{"P13", 13, 4}, std::tuple{"P14", 14, 10}}) {
            const ToolRun match =
                runTool({"match", "--db", db, "--series", QString::number(series), "--parallel",
                         QString::number(parallel), "--max-self-discharge", "2", "--min-capacity",
                         "2000", "--save-pack", name, "--format", "json"});
            QCOMPARE(match.exitCode, 0);
            const QJsonObject result = QJsonDocument::fromJson(match.out).object();
            QVERIFY(result["capacity_first"].toBool());
            double low = 1e9, high = 0, sum = 0;
            for (const QJsonValue &g : result["groups"].toArray()) {
                double group = 0;
                QCOMPARE(g["cells"].toArray().size(), parallel);
                for (const QJsonValue &l : g["cells"].toArray()) {
                    const int i = l.toString().mid(1).toInt() - 1;
                    QVERIFY2(i != 10 && i != 11 && !used.contains(l.toString()),
                             qPrintable(l.toString()));
                    used.insert(l.toString());
                    packs[name] << l.toString();
                    group += capacity(i);
                }
                low = std::min(low, group);
                high = std::max(high, group);
                sum += group;
            }
            QCOMPARE(result["capacity_spread_mah"].toDouble(), high - low);
            // Within the default tolerance, a thousandth of the mean group.
            QVERIFY2(high - low <= sum / series / 1000, qPrintable(QString::number(high - low)));
        }
        QCOMPARE(used.size(), 13 * 4 + 14 * 10);

        // The pack keeps its rules: the replacement takes none of the failing cells.
        const QString failed = packs["P13"][0];
        const ToolRun replace = runTool({"pack", "replace", "P13", failed, "--apply", "--db", db});
        QCOMPARE(replace.exitCode, 0);
        for (const char *failing : {"A011", "A012"})
            QVERIFY2(!replace.out.contains(QByteArray("by ") + failing), replace.out.constData());
        const QList<QByteArray> listed = runTool({"cells", "--db", db}).out.split('\n');
        QVERIFY(std::any_of(listed.begin(), listed.end(), [&](const QByteArray &line) {
            return line.startsWith(failed.toUtf8() + ' ') && line.contains(" retired ");
        }));
        const ToolRun cell = runTool({"cell", failed, "--db", db});
        QVERIFY2(cell.out.contains("retired: taken out of pack 'P13'"), cell.out.constData());
        QVERIFY2(cell.out.contains("+02:00"), cell.out.constData());
        const ToolRun shown = runTool({"pack", "show", "P13", "--db", db});
        QVERIFY2(shown.out.contains("ends: group 1 is the − end, group 13 the + end"),
                 shown.out.constData());
        // The pack to build from: one row a cell, the replacement in the failed cell's place.
        const QList<QByteArray> build =
            runTool({"pack", "show", "P13", "--format", "csv", "--db", db}).out.split('\n');
        QCOMPARE(build.value(0),
                 QByteArray("group,position,label,resistance_ohm,voltage_v,"
                            "capacity_mah\r"));
        QCOMPARE(build.size(), 1 + 52 + 1);
        QVERIFY(build[1].startsWith("1,1,") && !build.join().contains(failed.toUtf8() + ','));

        // The export gives each measurement its cell's capacity and place: the 14S10P pack's
        // last cell, twice measured.
        const QList<QByteArray> exported =
            runTool({"export", "--format", "csv", "--db", db}).out.split('\n');
        QVERIFY2(exported.value(0).endsWith(
                     "capacity_mah,capacity_source,capacity_at,pack,pack_group,pack_position\r"),
                 exported.value(0).constData());
        const QString last = packs["P14"].back();
        const QByteArray placed = ','
            + QByteArray::number(capacity(last.mid(1).toInt() - 1), 'g', 10) + ','
            + QFileInfo(chargerFile).absoluteFilePath().toUtf8();
        const QByteArray where = ",P14,14,10\r";
        QCOMPARE(std::count_if(exported.begin(), exported.end(),
                               [&](const QByteArray &row) {
                                   return row.startsWith(last.toUtf8() + ',')
                                       && row.contains(placed) && row.endsWith(where);
                               }),
                 2);

        const QString labels = backends_.folder() + QStringLiteral("/week-labels.pdf");
        const ToolRun tape = runTool(
            {"labels", "--db", db, "--pack", "P14", "--size", "40x12mm", "--output", labels});
        QCOMPARE(tape.exitCode, 0);
        QVERIFY2(tape.err.contains("left out to fit 40x12 mm"), tape.err.constData());
        // The report judges by the pack's rules, unless the command line gives its own.
        const QString report = backends_.folder() + QStringLiteral("/week.html");
        const auto rulesShown = [&](const QStringList &given) {
            const ToolRun run = runTool(
                QStringList{"report", "--db", db, "--pack", "P13", "--output", report} + given);
            const QString page = QString::fromUtf8(readFile(report));
            return run.exitCode == 0 ? page.section(QStringLiteral("<ul id=\"rules\">"), 1)
                                           .section(QStringLiteral("</ul>"), 0, 0)
                                     : QString::fromUtf8(run.err);
        };
        QCOMPARE(rulesShown({}),
                 QStringLiteral("<li>maximum self-discharge: 2 mV/day</li>"
                                "<li>minimum capacity: 2000 mAh</li>"
                                "<li>rest before a self-discharge counts: 7 d</li>"));
        QCOMPARE(rulesShown({"--max-resistance", "0.05"}),
                 QStringLiteral("<li>maximum resistance: 50 mΩ</li>"
                                "<li>rest before a self-discharge counts: 7 d</li>"));
    }

    void benchWorkflow_data()
    {
        QTest::addColumn<QString>("backend");
        for (const QString &b : RegisterBackends::names())
            QTest::newRow(qPrintable(b)) << b;
    }
    // Label, record, rest, record again, import capacities, judge, match, save, replace.
    void benchWorkflow()
    {
        QFETCH(QString, backend);
        const QString db = backends_.fresh(backend);
        const QString charged =
            file("charged.txt", boardFile(12, 1, [](int i) { return 4150 + i % 3; }));
        // A week and a day later; A012 lost 182 mV, 22.75 mV a day.
        const QString rested = file(
            "rested.txt", boardFile(12, 1, [](int i) { return i == 11 ? 3970 : 4142 + i % 3; }));
        QCOMPARE(runTool({"record", charged, "--cells", "A001..A012", "--rest-start", "--at",
                          "2026-03-01T08:00Z", "--db", db})
                     .exitCode,
                 0);
        QCOMPARE(runTool({"record", rested, "--first-cell", "A001", "--at", "2026-03-09T08:00Z",
                          "--db", db})
                     .exitCode,
                 0);
        QByteArray capacities = "id;capacity_mah\r\n";
        for (int i = 1; i <= 12; ++i)
            capacities += "A0" + QByteArray::number(i).rightJustified(2, '0') + ';'
                + QByteArray::number(2000 + 37 * i) + ",5\r\n";
        QCOMPARE(runTool({"capacity", file("cap.csv", capacities), "--db", db}).exitCode, 0);

        const ToolRun cells =
            runTool({"cells", "--format", "json", "--max-self-discharge", "2", "--db", db});
        QCOMPARE(cells.exitCode, 0);
        const QJsonArray rows = json(cells);
        QCOMPARE(rows.size(), 12);
        QCOMPARE(rows[0]["measurements"].toInt(), 2);
        QCOMPARE(rows[0]["capacity_mah"].toDouble(), 2037.5);
        QCOMPARE(rows[0]["self_discharge_mv_per_day"].toDouble(), 1.0);
        QCOMPARE(rows[11]["self_discharge_mv_per_day"].toDouble(), 22.75);
        QCOMPARE(rows[11]["verdict"].toString(), QStringLiteral("fail"));
        QCOMPARE(rows[11]["reasons"][0].toString(),
                 QStringLiteral("self-discharge 22.75 mV/day > 2 mV/day"));

        const ToolRun match =
            runTool({"match", "--db", db, "--series", "2", "--parallel", "3",
                     "--max-self-discharge", "2", "--save-pack", "P1", "--format", "json"});
        QCOMPARE(match.exitCode, 0);
        const QJsonObject pack = QJsonDocument::fromJson(match.out).object();
        QVERIFY(pack["capacity_first"].toBool());
        QCOMPARE(pack["candidates"].toInt(), 11);
        QStringList packed;
        for (const QJsonValue &g : pack["groups"].toArray())
            for (const QJsonValue &l : g["cells"].toArray())
                packed << l.toString();
        QCOMPARE(packed.size(), 6);
        QVERIFY(!packed.contains(QStringLiteral("A012")));

        // A second pack never takes the first one's cells.
        const ToolRun second =
            runTool({"match", "--db", db, "--series", "2", "--parallel", "3", "--format", "json"});
        for (const QJsonValue &g : QJsonDocument::fromJson(second.out).object()["groups"].toArray())
            for (const QJsonValue &l : g["cells"].toArray())
                QVERIFY(!packed.contains(l.toString()));

        const ToolRun replace = runTool({"pack", "replace", "P1", packed[0], "--apply",
                                         "--max-self-discharge", "2", "--db", db});
        QCOMPARE(replace.exitCode, 0);
        const ToolRun shown = runTool({"pack", "show", "P1", "--format", "json", "--db", db});
        const QJsonObject after = QJsonDocument::fromJson(shown.out).object();
        QCOMPARE(after["swaps"][0]["removed"].toString(), packed[0]);
        QVERIFY(after["groups"][0]["cells"][0].toString() != packed[0]);
        const QJsonObject failed =
            QJsonDocument::fromJson(
                runTool({"cell", packed[0], "--format", "json", "--db", db}).out)
                .object();
        QCOMPARE(failed["pack"], QJsonValue(QJsonValue::Null));
        QCOMPARE(failed["swaps"][0]["way"].toString(), QStringLiteral("out of"));
        QCOMPARE(failed["measurements"].toArray().size(), 2);
        QCOMPARE(runTool({"export", "--db", db}).out.count('\n'), 25);
    }

    void identityAndLife_data()
    {
        QTest::addColumn<QString>("backend");
        for (const QString &b : RegisterBackends::names())
            QTest::newRow(qPrintable(b)) << b;
    }
    // A cell's identity and life as the tool words them, step by step: labels in any case, a
    // typo shown at once, the rest a self-discharge waits for, retired as a status of its
    // own, run numbers never given twice, and a proposal that changes nothing.
    void identityAndLife()
    {
        QFETCH(QString, backend);
        const QString db = backends_.fresh(backend);
        const QString three = file("three.txt", boardFile(3, 1, [](int) { return 4100; }));
        const QString twice = file("twice.txt", "B1\nb1\n");
        const QString charger =
            file("charger.csv", "id,capacity_mah\nA1,2000\nZ9,2100\nA2,2000\nZ8,1\n");
        const struct {
            QStringList args;
            int exitCode;
            const char *shown; // in standard output or error
        } steps[] = {
            {{"record", three, "--cells", "A1..A3", "--rest-start", "--at", "2026-03-01T08:00Z"},
             0,
             "recorded 3 readings"},
            {{"record", three, "--cells", "a1,A2,A4", "--at", "2026-03-07T05:00Z"},
             0,
             "1 cell new to the register among cells it held: A4\n"},
            {{"cells", "--max-self-discharge", "2"},
             0,
             "fail: self-discharge unknown (rested 5 d 21 h of 7 d)"},
            {{"cells", "--max-self-discharge", "2"}, 0, "self-discharge unknown (no rest start)"},
            {{"cell", "relabel", "A2", "a3"}, 10, "a cell labelled 'A3' exists already"},
            {{"cell", "retire", "a3", "--reason", "dented"}, 0, "retired (dented)"},
            {{"cells", "--format", "csv"}, 0, ",,retired,retired,"},
            {{"export", "--format", "csv"}, 0, ",rest_start,status,capacity_mah,"},
            {{"record", three, "--cells", "A5,a5,A6"}, 10, "item 2: a5 again (first in item 1)"},
            {{"record", three, "--cells-from", twice}, 10, ":2: b1 again (first on line 1)"},
            {{"capacity", charger, "--skip-unknown"},
             0,
             "skipped 2 cells not in the register: Z9, Z8"},
            {{"match", "--db", db, "--series", "1", "--parallel", "2", "--save-pack", "P1"}, 0, ""},
            {{"cell", "retire", "A1"}, 10, "cell A1 is in pack 'P1'; pack replace P1 A1 --apply"},
            {{"pack", "replace", "P1", "a1"}, 0, "nothing changed"},
            {{"undo", "2"}, 0, "run 2 taken back"},
            {{"undo", "2"}, 10, "record run 2 was taken back already, at 20"},
            {{"record", three, "--cells", "C1..C3"}, 0, ""},
            {{"runs", "--format", "csv"}, 0, "\r\n3,"},
            {{"record", "--help"}, 0, "required with --com or\n"},
        };
        for (const auto &step : steps) {
            QStringList args = step.args;
            if (args.front() != u"match")
                args << "--db" << db;
            const ToolRun run = runTool(args);
            const QByteArray shown = run.out + run.err;
            QVERIFY2(run.exitCode == step.exitCode && shown.contains(step.shown),
                     qPrintable(args.join(u' ') + QStringLiteral(" -> %1\n").arg(run.exitCode)
                                + QString::fromUtf8(shown)));
        }
        // Retired is neither a pass nor a failure.
        for (const char *only : {"pass", "fail"})
            QVERIFY(!runTool({"cells", "--only", only, "--db", db}).out.contains("A3"));
        // Two cells whose labels differ only in case, as an earlier version let in, are named
        // until merged.
        {
            cellregister::CellRegister r(cellregister::locate(db));
            r.run(QStringLiteral("INSERT INTO cells (label) VALUES ('c1')"));
        }
        const QByteArray twins = "cells C1 and c1 differ only in case; cell merge C1 c1 joins them";
        QVERIFY(runTool({"cells", "--db", db}).err.contains(twins));
        QCOMPARE(runTool({"cell", "merge", "C1", "c1", "--db", db}).exitCode, 0);
        QVERIFY(!runTool({"cells", "--db", db}).err.contains(twins));
    }

    // A voltage rule set for the chemistry fails a cell outside it in every reader: cells,
    // match --db, and the rules a pack keeps, which its report then judges by.
    void voltageRules_data() { benchWorkflow_data(); }
    void voltageRules()
    {
        QFETCH(QString, backend);
        const QString db = backends_.fresh(backend);
        const QString readings = file("volts.txt", boardFile(8, 1, [](int i) {
                                          return i == 2 ? 1000 : i == 5 ? 4300 : 4100;
                                      }));
        QCOMPARE(runTool({"record", readings, "--cells", "A001..A008", "--db", db}).exitCode, 0);
        const QStringList liIon{"--min-voltage", "3", "--max-voltage", "4.25", "--db", db};
        QStringList failing;
        for (const QJsonValue &r : json(runTool(QStringList{"cells", "--format", "json"} + liIon)))
            if (r["verdict"].toString() == u"fail")
                failing << r["label"].toString() + ": " + r["reasons"][0].toString();
        QCOMPARE(failing, QStringList({"A003: voltage 1 V < 3 V", "A006: voltage 4.3 V > 4.25 V"}));
        const ToolRun match = runTool(QStringList{"match", "--series", "2", "--parallel", "3",
                                                  "--save-pack", "P1", "--format", "json"}
                                      + liIon);
        QCOMPARE(match.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(match.out).object()["candidates"].toInt(), 6);
        const QString html = backends_.folder() + QStringLiteral("/p1.html");
        QCOMPARE(runTool({"report", "--pack", "P1", "--db", db, "--output", html}).exitCode, 0);
        QFile report(html);
        QVERIFY(report.open(QIODevice::ReadOnly));
        QVERIFY(report.readAll().contains(
            "<li>minimum voltage: 3 V</li><li>maximum voltage: 4.25 V</li>"));
    }

    // Cells without a capacity stay out of a capacity-first pack, and the output says so.
    void matchLeavesOutCellsWithoutACapacity()
    {
        const QString db = backends_.fresh(QStringLiteral("sqlite"));
        const QString readings = file("eight.txt", boardFile(8, 1, [](int) { return 4100; }));
        QCOMPARE(runTool({"record", readings, "--cells", "A001..A008", "--db", db}).exitCode, 0);
        QByteArray capacities = "id,capacity_mah\n";
        for (int i = 1; i <= 6; ++i)
            capacities += "A00" + QByteArray::number(i) + ',' + QByteArray::number(2000 + i) + '\n';
        QCOMPARE(runTool({"capacity", file("six.csv", capacities), "--db", db}).exitCode, 0);

        const QStringList match{"match", "--db", db, "--series", "2", "--parallel", "3"};
        const ToolRun run = runTool(match + QStringList{"--format", "json"});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject pack = QJsonDocument::fromJson(run.out).object();
        QVERIFY(pack["capacity_first"].toBool());
        QCOMPARE(pack["left_out"].toInt(), 2);
        QCOMPARE(pack["without_capacity"].toInt(), 2);
        for (const QJsonValue &g : pack["groups"].toArray())
            for (const QJsonValue &l : g["cells"].toArray())
                QVERIFY(l.toString() < QStringLiteral("A007"));
        QVERIFY(runTool(match).out.contains("left out: 2 cells, 2 of them without a capacity\n"));
    }

    void badInputLeavesTheRegister_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString readings = file("four.txt", boardFile(4, 1, [](int) { return 4100; }));
        const QString twice =
            file("twice.csv", "id,capacity_mah\nA001,2000\nA002,2100\nA001,2200\n");
        const QString unknown = file("unknown.csv", "id,capacity_mah\nA001,2000\nZ9,2100\nZ8,1\n");
        // The markers of a message's template, in a file name, are shown as they are.
        const QString nul =
            file("cap%1%2.csv", QByteArray("id,capacity_mah\nA001,2000\nA002,21\0\n00\n", 37));
        const QString huge =
            file("huge.csv", "id,capacity_mah\n" + QByteArray(100'000'000, 'A') + ",2000\n");
        const QString scanned = file("scanned.txt",
                                     "\xEF\xBB\xBF"
                                     "A001\r\nA002\r\n\r\nA001\r\nA\x02\r\n");
        // Readings stored a chunk at a time before the input breaks.
        const QByteArray many = boardFile(5'000, 1, [](int i) { return 4000 + i % 200; });
        const QString longer = file("many.txt", many);
        const QString broken =
            file("broken.txt", many + "garbage\r\n" + boardFile(3, 1, [](int) { return 4100; }));
        const QString wide(300, u'A');
        const QString range = wide + "0000001.." + wide + "9999999";
        for (const QString &b : RegisterBackends::names()) {
            const auto row = [&](const char *name, const QStringList &args, int code,
                                 const QString &message) {
                QTest::newRow(qPrintable(b + u'/' + QLatin1String(name)))
                    << b << args << code << message;
            };
            row("more labels than readings", {"record", readings, "--cells", "A001..A005"}, 9,
                "record: 5 cell labels for 4 readings; nothing stored; the files read are left "
                "as they were, and the 4 readings read are in ");
            row("reversed range", {"record", readings, "--cells", "A005..A001"}, 2,
                "record: --cells: A005..A001 runs backwards\nTry 'battery-analyzer-cli record "
                "--help'.");
            row("malformed range", {"record", readings, "--cells", "A01..A005"}, 2,
                "record: --cells: 'A01..A005' is no range like A001..A020 (one prefix, numbers of "
                "one width)");
            row("cells named twice", {"record", readings, "--cells", "A001,A002,A001,A003"}, 10,
                "record: --cells A001,A002,A001,A003:\nitem 3: A001 again (first in item 1)\n");
            row("scanned labels with faults", {"record", readings, "--cells-from", scanned}, 1,
                "record: the labels of --cells-from cannot be used:\n" + scanned
                    + ":4: A001 again (first on line 1)\n" + scanned
                    + ":5: 'A\\u0002' holds a control or invisible character, or is no UTF-8 "
                      "text\n");
            row("label named twice", {"capacity", twice}, 10,
                twice
                    + ":4: cell A001 is named twice (first on line 2; --repeated last takes the "
                      "last)\nnothing imported");
            row("unknown labels", {"capacity", unknown}, 10,
                "the register holds no cell Z9, Z8; nothing imported");
            row("unknown pack", {"pack", "show", "P9"}, 10, "the register holds no pack 'P9'");
            row("NUL byte in a capacity file", {"capacity", nul}, 1,
                nul + ":3: a NUL byte, which no text file holds; nothing was read from the file");
            row("capacity line of 100 MB", {"capacity", huge}, 1,
                huge
                    + ":2: the file goes on past 64 MiB here, more than the tool reads from one "
                      "file; nothing was read from it");
            row("range of labels too large", {"record", readings, "--cells", range}, 2,
                "record: --cells: " + range
                    + " makes more than 10000000 labels or 134217728 characters of them in all");
            row("more readings than labels", {"record", longer, "--cells", "A0001..A4999"}, 9,
                "record: 4999 cell labels for 5000 readings; nothing stored; the files read are "
                "left as they were, and the 5000 readings read are in ");
            row("no reading after 5000 readings",
                {"record", broken, "--first-cell", "A0001", "--strict"}, 3,
                broken + ":5001: not a reading: garbage");
        }
        QTest::newRow("sqlite/not a register")
            << "sqlite"
            << QStringList{"record", readings, "--cells", "A001..A004", "--db", readings} << 8
            << "the register " + readings + ": not a cell register (not a SQLite file)";
    }
    void badInputLeavesTheRegister()
    {
        QFETCH(QString, backend);
        QFETCH(QStringList, args);
        const QString db = backends_.fresh(backend);
        const QString earlier = file("earlier.txt", boardFile(2, 1, [](int) { return 4100; }));
        QCOMPARE(runTool({"record", earlier, "--cells", "A001..A002", "--db", db}).exitCode, 0);
        const QByteArray before = runTool({"export", "--db", db}).out;
        const QByteArray readingsBefore = readFile(args.value(1));

        if (!args.contains(QStringLiteral("--db")))
            args << "--db" << db;
        const ToolRun run = runTool(args);
        QTEST(run.exitCode, "exitCode");
        QFETCH(QString, message);
        QVERIFY2(run.err.startsWith("battery-analyzer-cli: " + message.toUtf8()),
                 run.err.constData());
        QCOMPARE(runTool({"export", "--db", db}).out, before);
        QCOMPARE(readFile(args.value(1)), readingsBefore);
        if (run.exitCode == 9) {
            // The readings that were not stored, as the window would have saved them.
            const QString kept =
                QString::fromLocal8Bit(run.err).section(QStringLiteral("are in "), 1).trimmed();
            QCOMPARE(readFile(kept), readingsBefore);
        }
    }

    void registerAddresses_data()
    {
        QTest::addColumn<QString>("address"); // {pg}: a new database's name on the server
        QTest::addColumn<bool>("fromEnvironment");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString socket = backends_.server().socketFolder();
        const QString accepted = QStringLiteral(
            "a register is a SQLite file or postgresql://USER@HOST[:PORT]/NAME (a file name with "
            "a colon is written from its folder, as in ./cells:2026.sqlite)");
        QTest::newRow("SQLite URI") << "file:kept.sqlite?mode=memory" << false << 8
                                    << "cannot read the register address "
                                       "'file:kept.sqlite?mode=memory': "
                + accepted;
        QTest::newRow("SQLite URI from BATTERY_ANALYZER_DB")
            << "file:kept.sqlite" << true << 8
            << "cannot read the register address 'file:kept.sqlite': " + accepted;
        QTest::newRow("colon in a name given from its folder")
            << "./cells:2026.sqlite" << false << 0
            << "recorded 4 readings as A001..A004 in ./cells:2026.sqlite";
        QTest::newRow("another scheme, with a password")
            << "mysql://bench:s3cret@lab/cells" << false << 8
            << "cannot read the register address 'mysql://bench@lab/cells': " + accepted;
        QTest::newRow("password in the user part, unreadable port")
            << "postgresql://bench:s3cret@lab:x/cells" << true << 8
            << "cannot read the register address 'postgresql://bench@lab:x/cells': ";
        QTest::newRow("password, recorded")
            << "postgresql:///{pg}?host=" + socket + "&password=s3cret&user=tester" << false << 0
            << "recorded 4 readings as A001..A004 in postgresql:///{pg}?host=" + socket
                + "&user=tester";
        QTest::newRow("password, no such database")
            << "postgresql://tester:s3cret@/nosuch?host=" + socket << false << 8
            << "the register postgresql://tester@/nosuch?host=" + socket + ": cannot connect: ";
    }
    // Only a file or a PostgreSQL address is a register, and a password is never shown.
    void registerAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, fromEnvironment);
        QFETCH(QString, message);
        if (address.contains(QStringLiteral("{pg}"))) {
            const QString database =
                backends_.fresh(QStringLiteral("postgresql")).section(u'?', 0, 0).section(u'/', -1);
            address.replace(QStringLiteral("{pg}"), database);
            message.replace(QStringLiteral("{pg}"), database);
        }
        const QString folder = backends_.folder() + QStringLiteral("/addresses");
        QVERIFY(QDir().mkpath(folder));
        const QString readings = file("four.txt", boardFile(4, 1, [](int) { return 4100; }));
        QStringList args{"record", readings, "--cells", "A001..A004"};
        if (!fromEnvironment)
            args << "--db" << address;
        QProcess tool;
        tool.setWorkingDirectory(folder);
        tool.setStandardInputFile(QProcess::nullDevice());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BATTERY_ANALYZER_DB"), address);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(BATTERY_CLI), args);
        QVERIFY(tool.waitForFinished(60000));
        const QByteArray output = tool.readAllStandardOutput() + tool.readAllStandardError();
        QTEST(tool.exitCode(), "exitCode");
        QVERIFY2(output.startsWith("battery-analyzer-cli: " + message.toUtf8()),
                 output.constData());
        QVERIFY2(!output.contains("s3cret"), output.constData());
        // What was recorded is kept where the message says; a refusal makes no file.
        const QStringList made = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
        if (tool.exitCode() == 0)
            QCOMPARE(runTool({"export", "--db", address}, folder).out.count('\n'), 5);
        else
            QCOMPARE(made, QStringList());
        for (const QString &name : made)
            QVERIFY(QFile::remove(folder + u'/' + name));
    }

    void downloadEndingEarlyStoresNothing_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("whole") << "whole" << 0 << "recorded 2 readings as B01..B02 in ";
        QTest::newRow("Ctrl+C")
            << "interrupt" << 130
            << "interrupted; nothing stored; the analyzer still holds its readings (downloaded, "
               "not cleared), and the 2 readings that arrived are in ";
        QTest::newRow("cable pulled") << "vanish" << 5 << "COM 7 (";
        QTest::newRow("a byte lost")
            << "lose" << 5
            << "bytes were lost or added on the line during the download, so every reading of "
               "it, from the first one on, may be wrong; download them again; nothing stored";
        QTest::newRow("more labels")
            << "labels" << 9 << "record: 3 cell labels for 2 readings; nothing stored";
        // A byte added before a first reading in group 136 puts the no-data marker where the
        // flags are read: a disturbance, not an analyzer that holds nothing.
        QTest::newRow("a byte added before group 136")
            << "marker" << 5
            << "bytes were lost or added on the line during the download, so every reading of "
               "it, from the first one on, may be wrong; download them again; nothing stored";
    }
    void downloadEndingEarlyStoresNothing()
    {
        QFETCH(QString, ending);
        const QString db = backends_.fresh(QStringLiteral("sqlite"));
        PtyDevice device;
        device.linkAs(kDeviceCom);
        keepDescriptorsFromChildren();
        QProcess tool;
        tool.setStandardInputFile(QProcess::nullDevice());
        tool.start(QStringLiteral(BATTERY_CLI),
                   {"record", "--com", QString::number(kDeviceCom), "--model", "RM-40A", "--cells",
                    ending == u"labels" ? "B01..B03" : "B01..B02", "--idle",
                    ending == u"interrupt" || ending == u"vanish" ? "30" : "0.5", "--db", db});
        QCOMPARE(device.received(4, 5000), "SESK");
        QByteArray readings = QByteArray::fromHex("07050237101B0C00303904D2");
        if (ending == u"lose")
            readings.remove(3, 1);
        if (ending == u"marker")
            readings = QByteArray::fromHex("058805012C0E740C00303904D2");
        device.send(readings);
        QTest::qWait(300);
        if (ending == u"interrupt")
            ::kill(pid_t(tool.processId()), SIGINT);
        if (ending == u"vanish")
            device.vanish();
        QVERIFY(tool.waitForFinished(10000));
        QTEST(tool.exitCode(), "exitCode");
        const QByteArray err = tool.readAllStandardError();
        QFETCH(QString, message);
        QVERIFY2(err.contains(message.toUtf8()), err.constData());
        const int stored = int(runTool({"export", "--db", db}).out.count('\n')) - 1;
        QCOMPARE(stored, ending == u"whole" ? 2 : 0);
        if (ending != u"whole") {
            const QString kept =
                QString::fromLocal8Bit(err).section(QStringLiteral("are in "), 1).trimmed();
            QCOMPARE(readFile(kept).count("\r\n"),
                     ending == u"lose" || ending == u"marker" ? 1 : 2);
        }
    }

    // The analyzer named as download names it: COM3-style, or the device itself.
    void recordFromThePortByName_data()
    {
        QTest::addColumn<QStringList>("port");
        QTest::addColumn<QString>("source"); // as the register keeps it; {device}: the pty
        QTest::newRow("--com COM7") << QStringList{"--com", "COM" + QString::number(kDeviceCom)}
                                    << "COM " + QString::number(kDeviceCom);
        QTest::newRow("--port") << QStringList{"--port", "{device}"} << "{device}";
    }
    void recordFromThePortByName()
    {
        QFETCH(QStringList, port);
        QFETCH(QString, source);
        const QString db = backends_.fresh(QStringLiteral("sqlite"));
        PtyDevice device;
        device.linkAs(kDeviceCom);
        port.replaceInStrings(QStringLiteral("{device}"), device.path());
        source.replace(QStringLiteral("{device}"), device.path());
        keepDescriptorsFromChildren();
        QProcess tool;
        tool.setStandardInputFile(QProcess::nullDevice());
        tool.start(QStringLiteral(BATTERY_CLI),
                   QStringList{"record"} + port
                       + QStringList{"--model", "RM-40A", "--cells", "B01..B02", "--idle", "0.5",
                                     "--db", db});
        QCOMPARE(device.received(4, 5000), "SESK");
        device.send(QByteArray::fromHex("07050237101B0C00303904D2"));
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        const QByteArray rows = runTool({"export", "--db", db}).out;
        QCOMPARE(rows.count("," + source.toUtf8() + ","), 2);
    }

    void twoRecordersAtOnce_data()
    {
        QTest::addColumn<QString>("backend");
        for (const QString &b : RegisterBackends::names())
            QTest::newRow(qPrintable(b)) << b;
    }
    void twoRecordersAtOnce()
    {
        QFETCH(QString, backend);
        const QString db = backends_.fresh(backend);
        const QString readings =
            file("many.txt", boardFile(3000, 0, [](int i) { return 4000 + i % 200; }));
        // Neither has made the schema yet: both race for that too.
        QProcess first, second;
        for (QProcess *p : {&first, &second})
            p->setStandardInputFile(QProcess::nullDevice());
        first.start(QStringLiteral(BATTERY_CLI),
                    {"record", readings, "--first-cell", "A0001", "--db", db});
        second.start(QStringLiteral(BATTERY_CLI),
                     {"record", readings, "--first-cell", "B0001", "--db", db});
        for (QProcess *p : {&first, &second}) {
            QVERIFY(p->waitForFinished(60000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        }
        const ToolRun all = runTool({"export", "--db", db});
        QCOMPARE(all.out.count("\nA"), 3000);
        QCOMPARE(all.out.count("\nB"), 3000);
    }
    void storeFailureKeepsTheReadings_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("lockWait");
        QTest::addColumn<QString>("message"); // after "the register DB" or "... register DB"
        QTest::addColumn<int>("withinMs"); // from the readings sent to the tool's end
        for (const QString &b : RegisterBackends::names()) {
            QTest::newRow(qPrintable(b + QStringLiteral("/locked")))
                << b << "locked"
                << "0.5"
                << " is locked by another program; gave up after 0.5 s" << 3000;
            QTest::newRow(qPrintable(b + QStringLiteral("/locked, no wait")))
                << b << "locked"
                << "0"
                << " is locked by another program; gave up after 0 s" << 2500;
        }
        QTest::newRow("postgresql/connection closed")
            << "postgresql"
            << "closed"
            << "30"
            << " closed the connection during the write (FATAL: terminating connection due to "
               "administrator command"
            << 10000;
        // Frozen: the lock wait of 1 s and the grace of 5 s, then the tool gives up.
        QTest::newRow("postgresql/server frozen")
            << "postgresql"
            << "frozen"
            << "1"
            << " stopped answering during the write; gave up after 6 s" << 9000;
        QTest::newRow("sqlite/files, locked")
            << "sqlite"
            << "locked file"
            << "0.5"
            << " is locked by another program; gave up after 0.5 s" << 3000;
    }
    // Whatever stops the write, nothing is stored, the readings are written beside the
    // register and the one line of the message says what happened and where they are.
    void storeFailureKeepsTheReadings()
    {
        QFETCH(QString, backend);
        QFETCH(QString, fault);
        QFETCH(QString, lockWait);
        const QString db = backends_.fresh(backend);
        const QString earlier = file("earlier.txt", boardFile(1, 1, [](int) { return 4100; }));
        QCOMPARE(runTool({"record", earlier, "--cells", "Z1..Z1", "--db", db}).exitCode, 0);
        std::unique_ptr<LockHolder> holder;
        if (fault != u"frozen")
            holder = std::make_unique<LockHolder>(db);
        const auto thaw = qScopeGuard([&] { backends_.server().signalAll(SIGCONT); });

        const bool fromFile = fault == u"locked file";
        const QString readings = file("kept.txt", boardFile(4, 1, [](int) { return 4100; }));
        PtyDevice device;
        device.linkAs(kDeviceCom);
        keepDescriptorsFromChildren();
        QProcess tool;
        tool.setStandardInputFile(QProcess::nullDevice());
        QElapsedTimer since;
        const QStringList common{"--idle", "0.5", "--lock-wait", lockWait, "--db", db};
        if (fromFile) {
            since.start();
            tool.start(QStringLiteral(BATTERY_CLI),
                       QStringList{"record", readings, "--cells", "B01..B04"} + common);
        } else {
            tool.start(QStringLiteral(BATTERY_CLI),
                       QStringList{"record", "--com", QString::number(kDeviceCom), "--model",
                                   "RM-40A", "--cells", "B01..B02"}
                           + common);
            QCOMPARE(device.received(4, 5000), "SESK");
            if (fault == u"frozen")
                QVERIFY(backends_.server().signalAll(SIGSTOP));
            since.start();
            device.send(QByteArray::fromHex("07050237101B0C00303904D2"));
        }
        if (fault == u"closed") {
            // Once the tool waits for the lock, its server process is ended under it.
            int ended = 0;
            for (int i = 0; i < 100 && ended == 0; ++i, QTest::qWait(50)) {
                QSqlQuery q =
                    holder->reg.run(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_locks "
                                                   "WHERE locktype = 'advisory' AND NOT granted"));
                while (holder->reg.next(q))
                    ++ended;
            }
            QCOMPARE(ended, 1);
        }
        // The waits above run the event loop, which may have seen the end already.
        QVERIFY(tool.state() == QProcess::NotRunning || tool.waitForFinished(30000));
        const qint64 took = since.elapsed();
        backends_.server().signalAll(SIGCONT);
        holder.reset();
        QCOMPARE(tool.exitCode(), 8);
        const QByteArray err = tool.readAllStandardError();
        QFETCH(QString, message);
        const QString start = fault == u"closed" || fault == u"frozen"
            ? QStringLiteral("the PostgreSQL server of the register ")
            : QStringLiteral("the register ");
        const QString kept = fromFile
            ? QStringLiteral("; nothing stored; the files read are left as they were, and the 4 "
                             "readings read are in ")
            : QStringLiteral("; nothing stored; the analyzer still holds its readings "
                             "(downloaded, not cleared), and the 2 readings that arrived are in ");
        const QString shown = cellregister::locate(db).shown();
        QVERIFY2(err.startsWith("battery-analyzer-cli: " + (start + shown + message).toUtf8()),
                 err.constData());
        QVERIFY2(err.contains(kept.toUtf8()), err.constData());
        // One line: none of the SQL driver's own notes.
        QCOMPARE(err.count('\n'), 1);
        QFETCH(int, withinMs);
        QVERIFY2(took < withinMs, qPrintable(QString::number(took)));
        if (fromFile)
            QCOMPARE(readFile(keptFile(err)), readFile(readings));
        else
            QCOMPARE(readFile(keptFile(err)).count("\r\n"), 2);
        QCOMPARE(runTool({"export", "--db", db}).out.count('\n'), 2);
    }

    // Records failing together, in the same second, each keep their own readings.
    void failedRecordsKeepAFileEach()
    {
        const QString folder = backends_.folder() + QStringLiteral("/together");
        QVERIFY(QDir().mkpath(folder));
        const QString db = folder + QStringLiteral("/cells.sqlite");
        QCOMPARE(runTool({"record", file("one.txt", boardFile(1, 1, [](int) { return 4000; })),
                          "--cells", "A1..A1", "--db", db})
                     .exitCode,
                 0);
        constexpr int kRecords = 8;
        QSet<QByteArray> sent;
        std::vector<std::unique_ptr<QProcess>> records;
        for (int i = 1; i <= kRecords; ++i) {
            const QString path = file(QStringLiteral("batch%1.txt").arg(i),
                                      boardFile(i, i, [i](int) { return 3000 + i; }));
            sent << readFile(path);
            records.push_back(std::make_unique<QProcess>());
            records.back()->setStandardInputFile(QProcess::nullDevice());
            records.back()->start(QStringLiteral(BATTERY_CLI),
                                  {"record", path, "--cells", "B01..B99", "--db", db});
        }
        QSet<QString> named;
        for (const auto &p : records) {
            QVERIFY(p->waitForFinished(30000));
            QCOMPARE(p->exitCode(), 9);
            named << keptFile(p->readAllStandardError());
        }
        QSet<QByteArray> kept;
        const QStringList files =
            QDir(folder).entryList({QStringLiteral("unstored-readings-*")}, QDir::Files);
        for (const QString &f : files)
            kept << readFile(folder + u'/' + f);
        QCOMPARE(files.size(), kRecords);
        QCOMPARE(named.size(), kRecords);
        QCOMPARE(kept, sent);
    }

    void readersNeverMakeARegister_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QStringList>("command");
        const QString capacities = file("capacities.csv", "id,capacity_mah\nA001,2000\n");
        const QString out = backends_.folder() + QStringLiteral("/out");
        const QList<QStringList> commands{
            {"cells"},
            {"cell", "A001"},
            {"export"},
            {"match", "--series", "1", "--parallel", "1"},
            {"match", "--series", "1", "--parallel", "1", "--save-pack", "P1"},
            {"pack", "list"},
            {"pack", "show", "P1"},
            {"pack", "replace", "P1", "A001", "--apply"},
            {"capacity", capacities},
            {"report", "--output", out + ".html"},
            {"labels", "--cells", "A001..A002", "--output", out + ".pdf"},
        };
        for (const QStringList &c : commands)
            QTest::newRow(qPrintable(QStringLiteral("sqlite/") + c.join(u' ').section(u'/', 0, 0)))
                << "sqlite" << c;
        QTest::newRow("postgresql/cells") << "postgresql" << commands[0];
        QTest::newRow("postgresql/capacity") << "postgresql" << commands[8];
    }
    // A mistyped --db leaves nothing behind: only record makes a register.
    void readersNeverMakeARegister()
    {
        QFETCH(QString, backend);
        QFETCH(QStringList, command);
        const QString db = backends_.fresh(backend);
        const QByteArray message = "battery-analyzer-cli: there is no register "
            + cellregister::locate(db).shown().toUtf8() + '\n';
        // Twice: the first left no register for the second to find.
        for (int run = 0; run < 2; ++run) {
            const ToolRun r = runTool(command + QStringList{"--db", db});
            QCOMPARE(r.exitCode, 8);
            QCOMPARE(r.err, message);
        }
        QVERIFY(!QFileInfo::exists(db));
    }

    void damagedRegisterFailsTheRead_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("damage");
        for (const char *damage : {"overwritten", "truncated"}) {
            QTest::addRow("export/%s", damage) << QStringList{"export"} << damage;
            QTest::addRow("cells/%s", damage) << QStringList{"cells"} << damage;
        }
    }
    // A register damaged on disk is a fault, never a shorter listing.
    void damagedRegisterFailsTheRead()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, damage);
        const QString db = backends_.fresh(QStringLiteral("sqlite"));
        constexpr int kReadings = 20000;
        const QString readings =
            file("many.txt", boardFile(kReadings, 0, [](int i) { return 4000 + i % 200; }));
        QCOMPARE(runTool({"record", readings, "--first-cell", "A00001", "--db", db}).exitCode, 0);
        QFile f(db);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        // Pages well into the file, of measurements a listing reaches only after thousands
        // of rows; the schema on page one stays whole.
        const qint64 at = size * 7 / 10 / 4096 * 4096;
        if (damage == u"truncated") {
            QVERIFY(f.resize(at));
        } else {
            QVERIFY(f.seek(at));
            QCOMPARE(f.write(QByteArray(8 * 4096, '\xa5')), 8 * 4096);
        }
        f.close();
        const ToolRun r = runTool(command + QStringList{"--db", db});
        QVERIFY2(r.exitCode == 8, qPrintable(QString::number(r.exitCode) + u' ' + r.err));
        QVERIFY2(r.err.startsWith("battery-analyzer-cli: the register " + db.toUtf8()
                                  + ": cannot be read"),
                 r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliRegister)
#include "tst_cli_register.moc"
