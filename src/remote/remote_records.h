// The remote API's reply records, read strictly from the reply text: exactly one JSON
// value, an object (or an array with one value per field, in field order), every required
// field once and of its type, unknown keys skipped. A reply that is not such a record
// answers the reader's complaint, " at line L column C" appended; never a partial record.
#pragma once

#include "lib/json.h"
#include "lib/result.h"

#include <string_view>

namespace zk {

// {device_id, device_token, code, expires}
Result<Json> read_pair_result(std::string_view text);
// {code, expires}
Result<Json> read_code_result(std::string_view text);
// {commands: [{id, tile_id (null when missing), kind, payload}], paired}
Result<Json> read_push_result(std::string_view text);

}  // namespace zk
