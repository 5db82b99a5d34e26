#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/settings.h"
#include "source/database.h"

namespace mivo::engine {

// The names of the fields in the table's primary indexes.
std::unordered_set<std::u16string> PrimaryKeyFieldNames(const source::TableDef& table);

// Appends auto-increment / NOT NULL, DEFAULT, the PostgreSQL check comment
// and the mSQL v1 PRIMARY KEY to a column's type text. `primary_key_fields`
// (PrimaryKeyFieldNames, gathered once per table) saves searching the
// indexes for every field; without it they are searched.
std::u16string AddColumnModifiers(
    RunContext& run, std::u16string definition, const source::TableDef& table,
    const source::FieldDef& field, std::u16string_view converted_field_name,
    std::u16string_view converted_table_name,
    const std::unordered_set<std::u16string>* primary_key_fields = nullptr);

}  // namespace mivo::engine
