// Publishing from the main window: the dialog and the [Publish] section, its test buttons, the
// status bar on a broker that is not there, and what the /metrics endpoint serves of the
// window's math and alarms.
#include "app/alarm_control.h"
#include "app/math_control.h"
#include "app/publish_dialog.h"
#include "publish/engine_publishing.h"
#include "publish/reading_spool.h"
#include "settings/settings_store.h"
#include "tests/app/app_test_support.h"
#include "tests/publish/server_process.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace velmora {
namespace {

using test::WaitUntil;

// The spool under the test's own folder, never the user's home.
struct StateHome {
    explicit StateHome(const std::string& path) { setenv("XDG_STATE_HOME", path.c_str(), 1); }
    ~StateHome() { unsetenv("XDG_STATE_HOME"); }
};

std::string Write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    return path;
}

QString Shown(QWidget* field) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        return line->text();
    }
    if (auto* box = qobject_cast<QComboBox*>(field)) {
        return QString::number(box->currentIndex());
    }
    return QString::number(qobject_cast<QSpinBox*>(field)->value());
}

void Type(QWidget* field, const std::string& text) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->setText(QString::fromStdString(text));
    } else if (auto* box = qobject_cast<QComboBox*>(field)) {
        box->setCurrentIndex(std::stoi(text));
    } else {
        qobject_cast<QSpinBox*>(field)->setValue(std::stoi(text));
    }
}

void Press(PublishDialog& dialog, QDialogButtonBox::StandardButton which) {
    dialog.findChild<QDialogButtonBox*>()->button(which)->click();
}

template <auto Member>
QWidget* Field(PublishDialog& dialog) {
    return dialog.*Member;
}

PublishDialog* OpenDialog(TForm1& form) {
    form.publishAction()->trigger();
    return form.publishDialog();
}

TEST(PublishDialog, ShowsTheSectionAndOkWritesBackWhatWasTypedAndRestarts) {
    test::WindowOnMeter window;
    const StateHome state(window.folder() / "state");
    SettingsStore& settings = *window.form().settingsFile();
    const test::TempFolder& folder = window.folder();
    const std::string metrics = "127.0.0.1:" + std::to_string(test::FreeLoopbackPort());
    const std::string deadPort = std::to_string(test::FreeLoopbackPort());
    struct Row {
        const char* key;
        QWidget* (*field)(PublishDialog&);
        std::string before;
        std::string after;
    };
    const std::vector<Row> rows = {
        {"MqttUrl", &Field<&PublishDialog::mqttUrl>, "mqtts://broker.invalid:18883",
         "mqtt://127.0.0.1:" + deadPort},
        {"MqttPasswordFile", &Field<&PublishDialog::mqttPasswordFile>,
         Write(folder / "a.pw", "lab\nfirst\n"), Write(folder / "b.pw", "lab\nsecond\n")},
        {"MqttCaFile", &Field<&PublishDialog::mqttCaFile>, Write(folder / "ca.pem", "ca"), ""},
        {"MqttTopic", &Field<&PublishDialog::mqttTopic>, "lab/<meter>/r", "bench/<meter>/volts"},
        {"MqttQos", &Field<&PublishDialog::mqttQos>, "2", "0"},
        {"InfluxUrl", &Field<&PublishDialog::influxUrl>, "https://influx.invalid:18087/old",
         "http://127.0.0.1:" + deadPort + "/bench"},
        {"InfluxPasswordFile", &Field<&PublishDialog::influxPasswordFile>,
         Write(folder / "i.pw", "lab\nthird\n"), ""},
        {"InfluxMeasurement", &Field<&PublishDialog::influxMeasurement>, "meter", "volts"},
        {"Metrics", &Field<&PublishDialog::metricsAddress>, "[::1]:19465", metrics},
        {"SpoolLimitMB", &Field<&PublishDialog::spoolLimit>, "64", "512"},
    };
    for (const Row& row : rows) {
        settings.writeValue("Publish", row.key, row.before);
    }
    // No field for these: they go through the dialog untouched.
    settings.writeValue("Publish", "MqttEventTopic", "lab/<meter>/happenings");
    settings.writeValue("Publish", "InfluxBatch", "250");

    PublishDialog* dialog = OpenDialog(window.form());
    ASSERT_TRUE(dialog);
    for (const Row& row : rows) {
        EXPECT_EQ(Shown(row.field(*dialog)), QString::fromStdString(row.before)) << row.key;
        Type(row.field(*dialog), row.after);
    }
    Press(*dialog, QDialogButtonBox::Ok);
    for (const Row& row : rows) {
        EXPECT_EQ(settings.readValue("Publish", row.key, "?"), row.after) << row.key;
    }
    EXPECT_EQ(settings.readValue("Publish", "MqttEventTopic", ""), "lab/<meter>/happenings");
    EXPECT_EQ(settings.readValue("Publish", "InfluxBatch", ""), "250");
    ASSERT_TRUE(window.form().publishing()) << window.form().statusMessage->text().toStdString();
    EXPECT_EQ("127.0.0.1:" + std::to_string(window.form().publishing()->metricsPort()), metrics)
        << "publishing started again as the dialog said";

    // Cancel keeps the section; OK with a URL holding a password keeps the dialog open.
    for (const auto which : {QDialogButtonBox::Cancel, QDialogButtonBox::Ok}) {
        ASSERT_TRUE(WaitUntil([&] { return !window.form().publishDialog(); }));
        dialog = OpenDialog(window.form());
        ASSERT_TRUE(dialog);
        dialog->mqttUrl->setText(QStringLiteral("mqtt://lab:secret@127.0.0.1:18831"));
        Press(*dialog, which);
        EXPECT_EQ(settings.readValue("Publish", "MqttUrl", ""), rows[0].after);
        EXPECT_EQ(dialog->isVisible(), which == QDialogButtonBox::Ok);
        dialog->reject();
    }
}

TEST(PublishDialog, TheTestButtonsShowWhatTheServerOrTheAddressSaid) {
    QTcpServer listener; // takes a connection, never answers
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const std::string held = std::to_string(listener.serverPort());
    const std::string dead = std::to_string(test::FreeLoopbackPort());
    struct Row {
        const char* name;
        QLineEdit* PublishDialog::*field;
        QPushButton* PublishDialog::*button;
        QLabel* PublishDialog::*answer;
        std::string text;
        QString expected;
    };
    const QString refused = QString::fromLatin1(std::strerror(ECONNREFUSED));
    const std::vector<Row> rows = {
        {"mqtt password in the URL", &PublishDialog::mqttUrl, &PublishDialog::mqttTest,
         &PublishDialog::mqttAnswer, "mqtt://lab:secret@127.0.0.1:" + held, "password file"},
        {"influx password in the URL", &PublishDialog::influxUrl, &PublishDialog::influxTest,
         &PublishDialog::influxAnswer, "http://lab:secret@127.0.0.1:" + held + "/lab",
         "password file"},
        {"mqtt nothing listening", &PublishDialog::mqttUrl, &PublishDialog::mqttTest,
         &PublishDialog::mqttAnswer, "mqtt://127.0.0.1:" + dead, refused},
        {"influx nothing listening", &PublishDialog::influxUrl, &PublishDialog::influxTest,
         &PublishDialog::influxAnswer, "http://127.0.0.1:" + dead + "/lab", refused},
        {"metrics no port", &PublishDialog::metricsAddress, &PublishDialog::metricsTest,
         &PublishDialog::metricsAnswer, "9100x", "not a port"},
        {"metrics port taken", &PublishDialog::metricsAddress, &PublishDialog::metricsTest,
         &PublishDialog::metricsAnswer, "127.0.0.1:" + held, "in use"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PublishDialog dialog(PublishConfig{}, "bench");
        (dialog.*row.field)->setText(QString::fromStdString(row.text));
        (dialog.*row.button)->click();
        ASSERT_TRUE(WaitUntil([&] { return !dialog.testing(); }));
        test::ProcessEventsFor(std::chrono::milliseconds(100)); // a connection would be taken
        EXPECT_TRUE((dialog.*row.answer)->text().contains(row.expected, Qt::CaseInsensitive))
            << (dialog.*row.answer)->text().toStdString();
        EXPECT_FALSE(listener.hasPendingConnections()) << "a URL with a password is never tried";
    }
}

MeterOptions SteadyMeter() {
    MeterOptions options;
    options.model.rangeChangeChance = 0;
    options.model.overloadChance = 0;
    return options;
}

int Waiting(const QLabel* status) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("(\\d+) waiting")).match(status->text());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

TEST(PublishWindow, TheStatusBarShowsTheReadingsWaitingForABrokerThatIsNotThere) {
    test::WindowOnMeter window(SteadyMeter());
    const StateHome state(window.folder() / "state");
    window.form().startPublishing();
    EXPECT_FALSE(window.form().statusPublish->isVisibleTo(&window.form())) << "nothing publishes";

    window.form().settingsFile()->writeValue(
        "Publish", "MqttUrl", "mqtt://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()));
    window.form().startPublishing();
    window.connectAndWaitForReading();
    const QLabel* status = window.form().statusPublish;
    ASSERT_TRUE(WaitUntil([&] { return Waiting(status) > 0; })) << status->text().toStdString();
    EXPECT_TRUE(status->isVisibleTo(&window.form()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^MQTT (down|connecting)\\b"))
                    .match(status->text())
                    .hasMatch())
        << status->text().toStdString();
    const int first = Waiting(status);
    EXPECT_TRUE(WaitUntil([&] { return Waiting(status) > first + 2; }))
        << "each reading waits in the spool: " << status->text().toStdString();
}

TEST(PublishWindow, ASpoolAnotherProcessHoldsIsSaidAndNothingPublishes) {
    test::WindowOnMeter window;
    const StateHome state(window.folder() / "state");
    window.form().settingsFile()->writeValue("Meter", "Name", "bench 7");
    window.form().settingsFile()->writeValue("Publish", "MqttUrl", "mqtt://127.0.0.1:18832");
    const ReadingSpool other(SpoolFolderFor("bench 7"), {"mqtt"});
    window.form().startPublishing();
    EXPECT_FALSE(window.form().publishing());
    EXPECT_EQ(window.form().statusPublish->text(), QStringLiteral("Not publishing"));
    EXPECT_TRUE(window.form().statusMessage->text().contains(QStringLiteral("another Velmora")))
        << window.form().statusMessage->text().toStdString();
}

std::string Scrape(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string page;
    WaitUntil([&] {
        page += socket.readAll().toStdString();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    return page + socket.readAll().toStdString();
}

TEST(PublishWindow, TheMetricsCarryEachReadingsMathAndTheRaisedAlarms) {
    test::WindowOnMeter window(SteadyMeter());
    const StateHome state(window.folder() / "state");
    window.form().settingsFile()->writeValue("Meter", "Name", "bench 8");
    window.form().settingsFile()->writeValue("Publish", "Metrics", "127.0.0.1:0");
    MathSettings mv;
    mv.conversion = MathConversion::Scale;
    mv.scale = 1000;
    mv.scaleUnit = "mV";
    window.form().math()->apply("VOLT", mv);
    AlarmDefinition over;
    over.name = "Over 1 V";
    over.function = "VOLT";
    over.condition = AlarmCondition::Above;
    over.high = 1.0;
    window.form().alarms()->apply({over});
    window.form().startPublishing();
    ASSERT_TRUE(window.form().publishing()) << window.form().statusMessage->text().toStdString();
    window.connectAndWaitForReading();

    // The emulated meter reads about 1.2345 V: 1234.5 mV, and over 1 V.
    const QRegularExpression math(
        QStringLiteral("^velmora_math\\{meter=\"bench 8\",function=\"VOLT\",unit=\"mV\"\\} "
                       "1234\\.\\d*$"),
        QRegularExpression::MultilineOption);
    const char* alarm = "velmora_alarm_raised{meter=\"bench 8\",alarm=\"Over 1 V\"} 1\n";
    std::string page;
    EXPECT_TRUE(WaitUntil([&] {
        page = Scrape(window.form().publishing()->metricsPort());
        return math.match(QString::fromStdString(page)).hasMatch() &&
               page.find(alarm) != std::string::npos;
    })) << page;
}

} // namespace
} // namespace velmora
