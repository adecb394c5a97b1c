// The logger's command line: what each option takes and what it refuses.
#include "logger/logger_options.h"
#include "logger/logger_settings.h"
#include "settings/ini_file.h"
#include "tests/settings/temp_folder.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(LoggerOptions, TakesWhatTheHelpPromises) {
    const ParsedLoggerOptions parsed = ParseLoggerOptions(
        {"--port", "ttyUSB0", "--baud=19200", "--function", "ohm4", "--nplc", "0.2", "--fast",
         "--count", "100", "--duration=2.5", "--interval", "0.5", "--output", "run.csv"});
    ASSERT_FALSE(parsed.error) << *parsed.error;
    const LoggerOptions& o = parsed.options;
    EXPECT_EQ(o.port, "ttyUSB0");
    EXPECT_EQ(o.baud, 19200u);
    EXPECT_EQ(o.function, "FRES");
    EXPECT_EQ(o.nplc, 0.2);
    EXPECT_TRUE(o.fast);
    EXPECT_EQ(o.count, 100u);
    EXPECT_EQ(o.duration, 2.5);
    EXPECT_EQ(o.interval, 0.5);
    EXPECT_EQ(o.output, "run.csv");

    const LoggerOptions defaults = ParseLoggerOptions({}).options;
    EXPECT_EQ(defaults.port, "com1");
    EXPECT_EQ(defaults.baud, 9600u);
    EXPECT_TRUE(defaults.function.empty()) << "the meter's function as it is";
    EXPECT_FALSE(defaults.count || defaults.duration) << "runs until stopped";
    EXPECT_FALSE(defaults.fast) << "the standard cycle unless asked";
    EXPECT_EQ(defaults.interval, 0.0) << "as fast as the mode allows";
    EXPECT_TRUE(defaults.output.empty()) << "standard output";
    EXPECT_TRUE(ParseLoggerOptions({"--help"}).options.help);
    // 0 is a number these take: as fast as the mode allows, or a run that stops at once.
    EXPECT_FALSE(ParseLoggerOptions({"--interval", "0", "--duration=0"}).error);
}

TEST(LoggerOptions, FunctionsByTheMeterNameOrTheButtons) {
    const std::pair<const char*, const char*> rows[] = {
        {"VOLT", "VOLT"}, {"volt:ac", "VOLT:AC"}, {"dcv", "VOLT"},   {"aci", "CURR:AC"},
        {"ohm2", "RES"},  {"RES", "RES"},         {"diode", "DIOD"}, {"cont", "CONT"},
        {"per", "PER"},   {"frequency", "FREQ"},
    };
    for (const auto& [given, name] : rows) {
        SCOPED_TRACE(given);
        const ParsedLoggerOptions parsed = ParseLoggerOptions({"--function", given});
        ASSERT_FALSE(parsed.error);
        EXPECT_EQ(parsed.options.function, name);
    }
}

TEST(LoggerOptions, RefusesWhatWouldNotWork) {
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } rows[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--port"}, "--port needs a value"},
        {{"--baud", "fast"}, "--baud takes a rate such as 9600, not fast"},
        {{"--baud", "0"}, "--baud takes a rate such as 9600, not 0"},
        {{"--count", "0"}, "--count takes a number of readings above 0, not 0"},
        {{"--samples", "0"}, "--samples takes 1 to 50 readings a query, not 0"},
        {{"--samples", "51"}, "--samples takes 1 to 50 readings a query, not 51"},
        {{"--samples=2x"}, "--samples takes 1 to 50 readings a query, not 2x"},
        {{"--duration", "-1"}, "--duration takes a number of 0 or more, not -1"},
        {{"--function", "temp"}, "unknown function temp"},
        {{"--function", "res", "--nplc", "5"}, "--nplc takes 0.02, 0.2, 1, 10 or 100, not 5"},
        {{"--nplc", "1"}, "--nplc needs a --function that integrates (VOLT, CURR, RES, FRES)"},
        {{"--function", "VOLT:AC", "--nplc", "1"},
         "--nplc needs a --function that integrates (VOLT, CURR, RES, FRES)"},
        {{"--rtd", "100"},
         "--null, --scale, --db, --dbm, --rtd, --thermocouple and --limits need a --function"},
        {{"--function", "dcv", "--thermocouple", "E"},
         "--thermocouple takes K, J or T and the cold junction in \u00B0C (K,22), not E"},
        {{"--function", "dcv", "--thermocouple", "K,x"},
         "--thermocouple takes K, J or T and the cold junction in \u00B0C (K,22), not K,x"},
        {{"--function", "dcv", "--scale", "1000", "--dbm", "600"},
         "--dbm: one conversion at a time (--scale, --db, --dbm, --rtd, --thermocouple)"},
        {{"--function", "dcv", "--dbm", "0"}, "--dbm takes a reference above 0, not 0"},
        {{"--function", "dcv", "--limits", "5"},
         "--limits takes LOW,HIGH (either may be empty), not 5"},
        {{"--function", "dcv", "--limits", "5,1"}, "--limits: LOW is above HIGH in 5,1"},
        {{"--function", "dcv", "--null", "a"}, "--null takes the offset, a number, not a"},
        // A password in a URL shows in process lists: refused before anything starts.
        {{"--mqtt", "mqtt://bench:secret@broker.lab"},
         "--mqtt: the URL holds a user name or password; give them in a password file"},
        {{"--influx", "http://bench@influx.lab:8086/lab"},
         "--influx: the URL holds a user name or password; give them in a password file"},
        {{"--mqtt", "http://broker.lab"},
         "--mqtt: \"http://broker.lab\" is not a mqtt://, mqtts:// URL"},
        {{"--influx", "influx.lab:8086"},
         "--influx: \"influx.lab:8086\" is not a http://, https:// URL"},
        {{"--mqtt-qos", "3"}, "--mqtt-qos takes 0, 1 or 2, not 3"},
        {{"--spool-limit", "0"}, "--spool-limit takes mebibytes above 0, not 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        EXPECT_EQ(ParseLoggerOptions(row.arguments).error, std::optional<std::string>(row.error));
    }
}

TEST(LoggerOptions, MathOptionsMakeTheFunctionsMath) {
    const ParsedLoggerOptions parsed = ParseLoggerOptions(
        {"--function", "dcv", "--null", "1e-6", "--thermocouple", "T,22.5", "--limits", ",105"});
    ASSERT_FALSE(parsed.error) << *parsed.error;
    ASSERT_TRUE(parsed.options.commandLineMath);
    const MathSettings& m = *parsed.options.commandLineMath;
    EXPECT_TRUE(m.nullOn);
    EXPECT_EQ(m.nullOffset, 1e-6);
    EXPECT_EQ(m.conversion, MathConversion::Thermocouple);
    EXPECT_EQ(m.thermocouple, ThermocoupleType::T);
    EXPECT_EQ(m.coldJunctionCelsius, 22.5);
    EXPECT_TRUE(m.limitsOn);
    EXPECT_EQ(m.limitLow, std::nullopt);
    EXPECT_EQ(m.limitHigh, 105);
    const ParsedLoggerOptions shunt =
        ParseLoggerOptions({"--function", "dcv", "--scale", "1000,,mA"});
    ASSERT_FALSE(shunt.error) << *shunt.error;
    EXPECT_EQ(shunt.options.commandLineMath->scale, 1000);
    EXPECT_EQ(shunt.options.commandLineMath->offset, 0);
    EXPECT_EQ(shunt.options.commandLineMath->scaleUnit, "mA");
}

TEST(LoggerSettings, TheFileFillsWhatTheCommandLineLeftOpen) {
    test::TempFolder folder;
    test::WriteBytes(folder / "v.ini", "[COM Info]\r\nPort=ttyUSB3\r\nbaudrate=19200\r\n"
                                       "[Meter Settings]\r\nRES.NPLC=100\r\nRES.Range=1000\r\n"
                                       "Acquisition=FAST\r\nSamples=7\r\nDisplay=OFF\r\n"
                                       "[Alarms]\r\nCount=1\r\n1.Name=Open\r\n"
                                       "1.Condition=overload\r\n"
                                       "[Math]\r\nFunctions=RES\r\nRES.Conversion=rtd\r\n");
    const IniFile file(folder / "v.ini");

    LoggerOptions fromFile = ParseLoggerOptions({"--function", "ohm"}).options;
    ASSERT_EQ(ApplyLoggerSettings(file, fromFile), std::nullopt);
    EXPECT_EQ(fromFile.port, "ttyUSB3");
    EXPECT_EQ(fromFile.baud, 19200u);
    EXPECT_TRUE(fromFile.fast);
    EXPECT_EQ(fromFile.samples, 7);
    EXPECT_FALSE(fromFile.displayOn);
    EXPECT_EQ(fromFile.functionSettings.nplc, 100.0);
    EXPECT_EQ(fromFile.functionSettings.range, 1000.0);
    ASSERT_EQ(fromFile.alarms.size(), 1u);
    EXPECT_EQ(fromFile.alarms[0].name, "Open");
    ASSERT_EQ(fromFile.math.size(), 1u);
    EXPECT_EQ(fromFile.math["RES"].conversion, MathConversion::Rtd);

    LoggerOptions given = ParseLoggerOptions({"--port", "com2", "--baud", "9600", "--samples", "1",
                                              "--function", "volt"})
                              .options;
    ASSERT_EQ(ApplyLoggerSettings(file, given), std::nullopt);
    EXPECT_EQ(given.port, "com2");
    EXPECT_EQ(given.baud, 9600u);
    EXPECT_EQ(given.samples, 1);
    EXPECT_FALSE(given.functionSettings.nplc) << "the resistance settings are not the volts'";
}

TEST(LoggerSettings, PublishingFromTheFileWhereTheCommandLineNamedNoServer) {
    test::TempFolder folder;
    test::WriteBytes(folder / "v.ini", "[Publish]\r\nMqttUrl=mqtt://broker.lab:1884\r\n"
                                       "MqttPasswordFile=/etc/b.pass\r\nMqttQos=2\r\n"
                                       "InfluxUrl=http://influx.lab:8086/lab\r\n"
                                       "InfluxBatch=250\r\nMetrics=9464\r\nSpoolLimitMB=64\r\n");
    const IniFile file(folder / "v.ini");
    LoggerOptions fromFile = ParseLoggerOptions({}).options;
    ASSERT_EQ(ApplyLoggerSettings(file, fromFile), std::nullopt);
    EXPECT_EQ(fromFile.publish.mqttUrl, "mqtt://broker.lab:1884");
    EXPECT_EQ(fromFile.publish.mqttPasswordFile, "/etc/b.pass");
    EXPECT_EQ(fromFile.publish.mqttQos, 2);
    EXPECT_EQ(fromFile.publish.influxUrl, "http://influx.lab:8086/lab");
    EXPECT_EQ(fromFile.publish.influxBatch, 250);
    EXPECT_EQ(fromFile.publish.metrics, "9464");
    EXPECT_EQ(fromFile.publish.spoolLimitMiB, 64);
    // The command line's broker wins, with its own QoS; the file's database stays.
    LoggerOptions given =
        ParseLoggerOptions({"--mqtt", "mqtts://other.lab", "--mqtt-qos", "0"}).options;
    ASSERT_EQ(ApplyLoggerSettings(file, given), std::nullopt);
    EXPECT_EQ(given.publish.mqttUrl, "mqtts://other.lab");
    EXPECT_EQ(given.publish.mqttQos, 0);
    EXPECT_EQ(given.publish.influxUrl, "http://influx.lab:8086/lab");
    // A password in the file's URL is refused as on the command line.
    test::WriteBytes(folder / "bad.ini", "[Publish]\r\nInfluxUrl=http://u:p@influx.lab/lab\r\n");
    LoggerOptions bad = ParseLoggerOptions({}).options;
    EXPECT_EQ(ApplyLoggerSettings(IniFile(folder / "bad.ini"), bad),
              std::optional<std::string>("[Publish] InfluxUrl: the URL holds a user name or "
                                         "password; give them in a password file"));
    test::WriteBytes(folder / "bad.ini", "[Publish]\r\nMqttUrl=broker.lab\r\n");
    EXPECT_EQ(ApplyLoggerSettings(IniFile(folder / "bad.ini"), bad),
              std::optional<std::string>("[Publish] MqttUrl: \"broker.lab\" is not a mqtt://, "
                                         "mqtts:// URL"));
}

TEST(LoggerSettings, TheRateIsReadAsTheDesktopProgramReadsIt) {
    // One file, one rate in both programs: "$" hexadecimal and blanks before
    // the number are taken.
    const struct {
        const char* stored;
        uint32_t rate;
    } rows[] = {{"19200", 19200}, {"$2580", 9600}, {" 4800", 4800}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        test::TempFolder folder;
        test::WriteBytes(folder / "v.ini", std::string("[COM Info]\r\nPort=ttyUSB1\r\nbaudrate=") +
                                               row.stored + "\r\n");
        LoggerOptions options;
        ASSERT_EQ(ApplyLoggerSettings(IniFile(folder / "v.ini"), options), std::nullopt);
        EXPECT_EQ(options.baud, row.rate);
    }
}

TEST(LoggerSettings, AFileThatCannotBeUsedIsSaidNotGuessedAround) {
    const std::pair<const char*, const char*> rows[] = {
        {"[COM Info]\r\nbaudrate=fast\r\n", "[COM Info] baudrate \"fast\" is no rate"},
        {"[COM Info]\r\nbaudrate=0\r\n", "[COM Info] baudrate \"0\" is no rate"},
        {"[COM Info]\r\nbaudrate=9600x\r\n", "[COM Info] baudrate \"9600x\" is no rate"},
        {"[COM Info]\r\nbaudrate=-9600\r\n", "[COM Info] baudrate \"-9600\" is no rate"},
        {"[Meter Settings]\r\nVOLT.NPLC=7\r\n", "[Meter Settings] VOLT.NPLC \"7\""},
        {"[Alarms]\r\nCount=1\r\n1.Name=x\r\n1.Condition=over\r\n",
         "[Alarms] alarm 1: unknown condition \"over\""},
    };
    for (const auto& [text, problem] : rows) {
        SCOPED_TRACE(problem);
        test::TempFolder folder;
        test::WriteBytes(folder / "v.ini", text);
        LoggerOptions options;
        EXPECT_EQ(ApplyLoggerSettings(IniFile(folder / "v.ini"), options),
                  std::optional<std::string>(problem));
    }
}

} // namespace
} // namespace velmora
