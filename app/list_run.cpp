// SPDX-License-Identifier: MIT
#include "app/list_run.h"

#include "app/directory_record.h"
#include "app/listing.h"
#include "app/listing_text.h"
#include "services/cp437.h"

namespace korbilan {
namespace {

// csvRow must write its fields in this order.
constexpr const char32_t* kColumns = U"record,name,telephone,speed,data_bits,stop_bits,parity";

// The record's fields as the sort reads them: the name without its trailing
// blanks, the number as long as its length says (the whole field at most).
std::string_view nameOf(const DirectoryRecord& record) {
  std::string_view name = record.name();
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // A view into the record's own bytes, valid only while the record lives; a name of blanks gives
  // an empty one.
  return name;
}

std::string_view phoneOf(const DirectoryRecord& record) {
  // The stored length can be as high as 255, so a 200 is cut to the field's 14.
  const auto length = static_cast<std::size_t>(record.phoneLength());
  return record.phone().substr(0, std::min(length, kPhoneWidth));
}

// Each piece is appended to the rows in place: a listing is thousands of them.
void appendGlyphs(std::u32string& out, std::string_view bytes) {
  for (const char byte : bytes) out += cp437Glyph(static_cast<std::uint8_t>(byte));
}

void appendNumber(std::u32string& out, long value) {
  for (const char c : std::to_string(value)) out += static_cast<char32_t>(c);
}

// RFC 4180: a field holding a comma or a quote is quoted, its quotes doubled.
void appendCsvField(std::u32string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  appendGlyphs(out, bytes);
  if (out.find_first_of(U",\"", start) == std::u32string::npos) return;
  const std::u32string field = out.substr(start);
  out.resize(start);
  out += U'"';
  for (const char32_t c : field) {
    if (c == U'"') out += U'"';
    out += c;
  }
  out += U'"';
}

void appendJsonString(std::u32string& out, std::string_view bytes) {
  out += U'"';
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
  out += U'"';
}

void appendCsvRow(std::u32string& out, const DirectoryRecord& record, int k) {
  appendNumber(out, k);
  out += U',';
  appendCsvField(out, nameOf(record));
  out += U',';
  appendCsvField(out, phoneOf(record));
  for (const int setting : {record.setting1(), record.setting2(), record.setting3()}) {
    out += U',';
    appendNumber(out, setting);
  }
  out += U',';
  appendGlyphs(out, record.parityLetter());
  out += U"\r\n";
}

void appendJsonObject(std::u32string& out, const DirectoryRecord& record, int k) {
  out += U"{\"record\": ";
  appendNumber(out, k);
  out += U", \"name\": ";
  appendJsonString(out, nameOf(record));
  out += U", \"telephone\": ";
  appendJsonString(out, phoneOf(record));
  out += U", \"speed\": ";
  appendNumber(out, record.setting1());
  out += U", \"data_bits\": ";
  appendNumber(out, record.setting2());
  out += U", \"stop_bits\": ";
  appendNumber(out, record.setting3());
  out += U", \"parity\": ";
  appendJsonString(out, record.parityLetter());
  out += U'}';
}

}  // namespace

RunOutcome listDirectory(RecordFile& file, ListFormat format, std::u32string& text) {
  RunOutcome outcome;
  ListingText columns;
  std::u32string rows;
  rows.reserve(static_cast<std::size_t>(kRecordCount) * 160);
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
          appendCsvRow(rows, record, k);
          break;
        case ListFormat::Json:
          rows += listed > 0 ? U",\n  " : U"\n  ";
          appendJsonObject(rows, record, k);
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
