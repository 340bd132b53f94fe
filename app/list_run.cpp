#include "app/list_run.h"

#include "app/directory_record.h"
#include "app/listing.h"
#include "app/listing_text.h"
#include "services/cp437.h"

namespace korbilan {
namespace {

constexpr const char32_t* kColumns = U"record,name,telephone,speed,data_bits,stop_bits,parity";

// The record's fields as the sort reads them: the name without its trailing
// blanks, the number as long as its length says (the whole field at most).
std::string_view nameOf(const DirectoryRecord& record) {
  std::string_view name = record.name();
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

std::string_view phoneOf(const DirectoryRecord& record) {
  const auto length = static_cast<std::size_t>(record.phoneLength());
  return record.phone().substr(0, std::min(length, kPhoneWidth));
}

std::u32string glyphs(std::string_view bytes) {
  std::u32string out;
  for (const char byte : bytes) out += cp437Glyph(static_cast<std::uint8_t>(byte));
  return out;
}

std::u32string number(long value) {
  std::u32string out;
  for (const char c : std::to_string(value)) out += static_cast<char32_t>(c);
  return out;
}

// RFC 4180: a field holding a comma or a quote is quoted, its quotes doubled.
std::u32string csvField(std::u32string field) {
  if (field.find_first_of(U",\"") == std::u32string::npos) return field;
  std::u32string out = U"\"";
  for (const char32_t c : field) {
    if (c == U'"') out += U'"';
    out += c;
  }
  return out + U"\"";
}

std::u32string jsonString(std::string_view bytes) {
  std::u32string out = U"\"";
  for (const char byte : bytes) {
    const auto b = static_cast<std::uint8_t>(byte);
    const char32_t glyph = cp437Glyph(b);
    if (b == 0) {
      out += U"\\u0000";
    } else if (glyph == U'"' || glyph == U'\\') {
      out += U'\\';
      out += glyph;
    } else {
      out += glyph;
    }
  }
  return out + U"\"";
}

std::u32string csvRow(const DirectoryRecord& record, int k) {
  return number(k) + U"," + csvField(glyphs(nameOf(record))) + U"," +
         csvField(glyphs(phoneOf(record))) + U"," + number(record.setting1()) + U"," +
         number(record.setting2()) + U"," + number(record.setting3()) + U"," +
         glyphs(record.parityLetter()) + U"\r\n";
}

std::u32string jsonObject(const DirectoryRecord& record, int k) {
  return U"{\"record\": " + number(k) + U", \"name\": " + jsonString(nameOf(record)) +
         U", \"telephone\": " + jsonString(phoneOf(record)) + U", \"speed\": " +
         number(record.setting1()) + U", \"data_bits\": " + number(record.setting2()) +
         U", \"stop_bits\": " + number(record.setting3()) + U", \"parity\": \"" +
         glyphs(record.parityLetter()) + U"\"}";
}

}  // namespace

RunOutcome listDirectory(RecordFile& file, ListFormat format, std::u32string& text) {
  RunOutcome outcome;
  ListingText columns;
  std::u32string rows;
  try {
    file.openToRead(kDirectoryFileName, kRecordLength);
    if (format == ListFormat::Text) {
      printColumnHeadings(columns);
      printRule(columns);
    }
    int listed = 0;
    for (int k = 1; k <= kRecordCount; ++k) {
      file.read(k);
      const DirectoryRecord record = DirectoryRecord::from(file.buffer());
      if (record.isEmptySlot()) continue;
      switch (format) {
        case ListFormat::Text:
          printEntry(columns, record, k);
          break;
        case ListFormat::Csv:
          rows += csvRow(record, k);
          break;
        case ListFormat::Json:
          rows += (listed > 0 ? U",\n  " : U"\n  ") + jsonObject(record, k);
          break;
      }
      ++listed;
    }
    file.close();
  } catch (const Failure& failure) {
    file.close();
    endReading(outcome, failure);
  }
  outcome.fileOpened = false;  // nothing was changed, so nothing to say about it
  if (outcome.ending != Ending::Normal) return outcome;
  switch (format) {
    case ListFormat::Text:
      text = columns.text();
      break;
    case ListFormat::Csv:
      text = std::u32string(kColumns) + U"\r\n" + rows;
      break;
    case ListFormat::Json:
      text = U"[" + rows + (rows.empty() ? U"]\n" : U"\n]\n");
      break;
  }
  return outcome;
}

}  // namespace korbilan
