// The longest memo and OLE values of the fixtures arrive whole and exact
// when read piece by piece, and no piece holds the whole value.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "source/database.h"
#include "source/text_utf.h"
#include "support/json.h"
#include "support/reference_dump.h"
#include "support/sha256.h"
#include "support/test_support.h"

namespace mivo::testing {
namespace {

// Runs one parameterised test for each long value, taking the expected length and SHA-256 from a
// JSON dump and the value itself from a database opened on the same fixture. The test walks the
// rows to the wanted id, streams field 1 through a callback that hashes and counts the pieces,
// then compares the result with the dump. DumpedValue keeps the parsed dumps in a static list, so
// cases of one fixture in the same process load it once.
struct Case {
  const char* fixture;
  const char16_t* table;
  int32_t id;
  size_t length;  // units or bytes
};

// The row's value in the dump: {"len": N, "sha256": ...}.
const Json& DumpedValue(const std::string& fixture, const std::u16string& table, int32_t id) {
  // A call for a new fixture can grow this vector and move its entries, so use the returned
  // reference before calling again.
  static std::vector<std::pair<std::string, Json>> loaded;
  auto found = std::find_if(loaded.begin(), loaded.end(),
                            [&](const auto& entry) { return entry.first == fixture; });
  if (found == loaded.end()) {
    loaded.emplace_back(fixture, LoadDump(Fixture("reference/" + fixture + ".json")));
    // The iterator was end() and emplace_back may have reallocated, so it is taken anew.
    found = loaded.end() - 1;
  }
  for (const Json& t : found->second.At("tables").items) {
    if (t.At("name").string != table) continue;
    for (const Json& row : t.At("rows").items) {
      // The dump's numbers are kept as text, so id 10 is compared as "10".
      if (row.items.at(0).number == std::to_string(id)) return row.items.at(1);
    }
  }
  throw std::runtime_error("no such row in the dump");
}

// GoogleTest finds this overload by argument lookup, so it has to stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.fixture << " " << mivo::ToUtf8(c.table) << " id " << c.id;
}

class LongValueTest : public ::testing::TestWithParam<Case> {};

TEST_P(LongValueTest, ArrivesWholeInPieces) {
  const Case& c = GetParam();
  const Json& dumped = DumpedValue(c.fixture, c.table, c.id);
  ASSERT_EQ(dumped.At("len").number, std::to_string(c.length));

  std::unique_ptr<source::Database> database = source::OpenJetDatabase(Fixture(c.fixture), {});
  std::unique_ptr<source::Recordset> records = database->OpenRecordset(c.table);
  bool found = false;
  while (records->MoveNext()) {
    source::Value id = records->GetValue(0);
    // The loop goes on after a match, so a second row with the same id would be checked too.
    if (id.kind != source::ValueKind::Long || id.long_integer != c.id) continue;
    found = true;
    source::Value value = records->GetValue(1);
    ASSERT_TRUE(value.chunked) << "a value of " << c.length << " is handed over whole";
    EXPECT_EQ(value.long_length, c.length);
    Sha256 sha;
    size_t total = 0;
    size_t pieces = 0;
    size_t largest = 0;
    if (value.kind == source::ValueKind::Text) {
      records->ReadLongText(1, [&](std::u16string_view piece) {
        sha.UpdateUtf16Le(piece);
        total += piece.size();
        largest = std::max(largest, piece.size());
        ++pieces;
      });
    } else {
      ASSERT_EQ(value.kind, source::ValueKind::Binary);
      records->ReadLongBinary(1, [&](std::span<const uint8_t> piece) {
        sha.Update(piece);
        total += piece.size();
        largest = std::max(largest, piece.size());
        ++pieces;
      });
    }
    EXPECT_EQ(total, c.length);
    EXPECT_EQ(sha.HexDigest(), mivo::ToUtf8(dumped.At("sha256").string));
    EXPECT_GT(pieces, 1u);
    // Counting pieces is not enough: an empty piece followed by the whole value would also make
    // two.
    EXPECT_LT(largest, c.length);
  }
  EXPECT_TRUE(found) << "no row with id " << c.id;
}

const Case kCases[] = {
    {"generated/types.mdb", u"t_memo", 10, 300'000},
    {"generated/types.mdb", u"t_ole", 8, 300'000},
    {"generated/types_2010.accdb", u"t_memo", 10, 300'000},
    {"generated/types_2010.accdb", u"t_ole", 8, 300'000},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, LongValueTest, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace mivo::testing
