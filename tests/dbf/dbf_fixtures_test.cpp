// Our own small fixtures (tests/data/dbf) for cases the shared corpus lacks.

#include <gtest/gtest.h>

#include "dbf/dbf_data.h"
#include "dbf/dbf_export.h"

namespace velmora {
namespace {

struct FixtureCase {
  const char* file;
  TDBFFormat dialect;
  const char* rows;  // JSON lines, or "error: " and the message with "%s" for the path
};

class FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTest, Reads) {
  const FixtureCase& c = GetParam();
  const std::string path = std::string(VELMORA_TEST_DATA_DIR) + "/dbf/" + c.file;
  std::string out;
  std::string error;
  try {
    TDBFData data(std::string(), path);  // strict options
    data.Prepare();
    EXPECT_EQ(data.GetDBFFormat(), c.dialect);
    DBFRowWriter writer(data, DBFRowFormat::Jsonl);
    data.Open();
    while (data.Next()) writer.AppendRecord(out);
  } catch (const EDBFError& e) {
    error = e.what();
  }
  const std::string expected = c.rows;
  if (expected.rfind("error: ", 0) == 0) {
    std::string message = expected.substr(7);
    message.replace(message.find("%s"), 2, path);
    EXPECT_EQ(error, message);
  } else {
    EXPECT_EQ(error, "");
    EXPECT_EQ(out, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    OwnFiles, FixtureTest,
    ::testing::Values(
        FixtureCase{"hipersix.dbf", TDBFFormat::dfHiPerSix,
                    "{\"NAME\": \"Alpha\", \"NOTE\": \"First note\"}\n"
                    "{\"NAME\": \"Beta\", \"NOTE\": null}\n"
                    "{\"NAME\": \"Gamma\", \"NOTE\": \"A longer note that runs across two blocks of 32 bytes.\"}\n"},
        FixtureCase{"version43.dbf", TDBFFormat::dfdBaseIII,
                    "{\"CODE\": \"A1\", \"QTY\": 12, \"PRICE\": 19.99, \"DAY\": {\"$date\": \"2024-02-29T00:00:00.000Z\"}}\n"
                    "{\"CODE\": \"B2\", \"QTY\": 0, \"PRICE\": 0.5, \"DAY\": null}\n"},
        FixtureCase{"version63.dbf", TDBFFormat::dfdBaseIII,
                    "{\"CODE\": \"A1\", \"QTY\": 12, \"PRICE\": 19.99, \"DAY\": {\"$date\": \"2024-02-29T00:00:00.000Z\"}}\n"
                    "{\"CODE\": \"B2\", \"QTY\": 0, \"PRICE\": 0.5, \"DAY\": null}\n"},
        FixtureCase{"versionCB.dbf", TDBFFormat::dfdBaseV,
                    "{\"CODE\": \"A1\", \"QTY\": 12, \"PRICE\": 19.99, \"DAY\": {\"$date\": \"2024-02-29T00:00:00.000Z\"}, "
                    "\"NOTE\": \"memo of the first record\"}\n"
                    "{\"CODE\": \"B2\", \"QTY\": 0, \"PRICE\": 0.5, \"DAY\": null, \"NOTE\": \"second\"}\n"},
        FixtureCase{"versionFB.dbf", TDBFFormat::dfdBaseV,
                    "{\"CODE\": \"A1\", \"QTY\": 12, \"PRICE\": 19.99, \"DAY\": {\"$date\": \"2024-02-29T00:00:00.000Z\"}, "
                    "\"NOTE\": \"memo of the first record\"}\n"
                    "{\"CODE\": \"B2\", \"QTY\": 0, \"PRICE\": 0.5, \"DAY\": null, \"NOTE\": \"second\"}\n"},
        FixtureCase{"mazovia.dbf", TDBFFormat::dfdBaseIII,
                    "{\"WORD\": \"ąćęłńóśźż\"}\n{\"WORD\": \"Łódż\"}\n"},
        FixtureCase{"kamenicky.dbf", TDBFFormat::dfdBaseIII,
                    "{\"WORD\": \"ŘĎĚč\"}\n{\"WORD\": \"Přälěžoučká\"}\n"},
        FixtureCase{"vfp.dbf", TDBFFormat::dfVisualFoxPro,
                    "{\"NAME\": \"Alpha\", \"NICK\": \"ab\", \"QTY\": 12, \"ID\": 1, \"PRICE\": {\"$numberDecimal\": "
                    "\"10412.1241\"}, \"SEEN\": {\"$date\": \"2021-01-01T12:00:00.000Z\"}, \"RATIO\": 0.25, \"OK\": true, "
                    "\"NOTE\": \"text memo\", \"PIC\": {\"$binary\": {\"base64\": \"iVBORw0KGgo=\", \"subType\": \"00\"}}, "
                    "\"RAW\": {\"$binary\": {\"base64\": \"AQI=\", \"subType\": \"00\"}}}\n"
                    "{\"NAME\": \"Beta\", \"NICK\": \"abcdef\", \"QTY\": null, \"ID\": 2, \"PRICE\": {\"$numberDecimal\": "
                    "\"-0.0005\"}, \"SEEN\": null, \"RATIO\": -1.5, \"OK\": false, \"NOTE\": null, \"PIC\": null, "
                    "\"RAW\": {\"$binary\": {\"base64\": \"AQIDBA==\", \"subType\": \"00\"}}}\n"},
        FixtureCase{"dbase7.dbf", TDBFFormat::dfdBaseVII,
                    "{\"ID\": 1, \"COUNT\": -1, \"RATIO\": -2.25, \"WHEN\": {\"$date\": \"2020-02-20T20:20:20.000Z\"}, "
                    "\"NAME\": \"Alpha\", \"NOTE\": \"seventh memo\"}\n"
                    "{\"ID\": 2, \"COUNT\": 0, \"RATIO\": 1.5, \"WHEN\": null, \"NAME\": \"Beta\", \"NOTE\": null}\n"},
        FixtureCase{"picture.dbf", TDBFFormat::dfVisualFoxPro,
                    "error: Type \"P\" of the field \"PHOTO\" is not allowed for a table of type dfVisualFoxPro (%s)."}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(FixtureTest, PictureFieldIsRefusedEvenWhenMetadataErrorsAreIgnored) {
  const std::string path = std::string(VELMORA_TEST_DATA_DIR) + "/dbf/picture.dbf";
  DBFReadOptions options;
  options.ignoreMetadataErrors = true;
  TDBFData data(std::string(), path, options);
  try {
    data.Prepare();
    FAIL() << "P field accepted";
  } catch (const EDBFError& e) {
    EXPECT_EQ(std::string(e.what()), "Type P not implemented yet\r\n" + path);
  }
}

}  // namespace
}  // namespace velmora
