# The page protocol's table (platform/PageProtocol.json) made into what each side reads, run
# as a script: cmake -DMODE=... -DTABLE=<json> ... -P PageProtocol.cmake
#   MODE=header  OUT=<file.h>                      the C++ names;
#   MODE=script  SCRIPT=<file.js> NAME=<id> OUT=<file.h>
#                the page script with the table's calls and reports in place of {{PROTOCOL}}
#                and its addresses in place of {{FORGET_KEYS_ADDRESS}}, as a C++ character
#                array named NAME;
#   MODE=docs    DOCS=<file.md> [OUT=<file>]       fails unless the document carries the
#                table as this makes it (written to OUT too), between its two page-protocol
#                marks.
cmake_minimum_required(VERSION 3.25)

file(READ "${TABLE}" table)

macro(table_get out)
  string(JSON ${out} GET "${table}" ${ARGN})
endmacro()

function(camel_case name out)
  string(SUBSTRING "${name}" 0 1 first)
  string(SUBSTRING "${name}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(${out} "${first}${rest}" PARENT_SCOPE)
endfunction()

# The names of list `kind` (calls or reports) and, per message, its fields joined by ';'.
function(messages kind names_out)
  set(names)
  string(JSON count LENGTH "${table}" ${kind})
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${table}" ${kind} ${i} name)
    string(JSON nfields LENGTH "${table}" ${kind} ${i} fields)
    set(fields)
    if(nfields GREATER 0)
      math(EXPR lastfield "${nfields} - 1")
      foreach(j RANGE ${lastfield})
        string(JSON field GET "${table}" ${kind} ${i} fields ${j})
        string(JSON known ERROR_VARIABLE unknown GET "${table}" fields ${field})
        if(unknown)
          message(FATAL_ERROR "page protocol: ${kind} ${name} has field ${field}, which the table's fields do not name")
        endif()
        list(APPEND fields ${field})
      endforeach()
    endif()
    set(${kind}_${name}_fields "${fields}" PARENT_SCOPE)
    list(APPEND names ${name})
  endforeach()
  set(${names_out} "${names}" PARENT_SCOPE)
endfunction()

messages(calls call_names)
messages(reports report_names)
table_get(api api)
table_get(world world)
table_get(handler reportHandler)
table_get(forget forgetKeysAddress)
table_get(type_field type)

if(MODE STREQUAL "header")
  string(APPEND out
    "// Made by the build from platform/PageProtocol.json: the names of the messages between the\n"
    "// program and its page script. Change the table, not this.\n"
    "#pragma once\n\n"
    "#include <cstddef>\n#include <optional>\n#include <span>\n#include <string_view>\n\n"
    "namespace platform::page_protocol {\n\n"
    "// The script's object in its world, its world, the handler its reports go to.\n"
    "inline constexpr char kApi[] = \"${api}\";\n"
    "inline constexpr char kWorld[] = \"${world}\";\n"
    "inline constexpr char kReportHandler[] = \"${handler}\";\n"
    "// The window the script asks for on each Enter, which the program refuses without a word.\n"
    "inline constexpr char kForgetKeysAddress[] = \"${forget}\";\n"
    "// A report's field that holds its name.\n"
    "inline constexpr char kType[] = \"${type_field}\";\n\n"
    "namespace field {\n")
  string(JSON nfields LENGTH "${table}" fields)
  math(EXPR last "${nfields} - 1")
  foreach(i RANGE ${last})
    string(JSON field MEMBER "${table}" fields ${i})
    camel_case(${field} camel)
    string(APPEND out "inline constexpr char k${camel}[] = \"${field}\";\n")
  endforeach()
  string(APPEND out "}  // namespace field\n\n// A step's fields.\nnamespace step {\n")
  string(JSON nstep LENGTH "${table}" step)
  math(EXPR last "${nstep} - 1")
  foreach(i RANGE ${last})
    string(JSON field GET "${table}" step ${i})
    camel_case(${field} camel)
    string(APPEND out "inline constexpr char k${camel}[] = \"${field}\";\n")
  endforeach()
  string(APPEND out "}  // namespace step\n\n"
    "struct Message {\n  std::string_view name;\n  std::span<const std::string_view> fields;\n};\n")
  foreach(kind call report)
    set(enumerators)
    set(entries)
    string(APPEND out "\nnamespace ${kind}_fields {\n")
    foreach(name IN LISTS ${kind}_names)
      camel_case(${name} camel)
      list(APPEND enumerators ${camel})
      set(quoted)
      foreach(field IN LISTS ${kind}s_${name}_fields)
        list(APPEND quoted "\"${field}\"")
      endforeach()
      list(JOIN quoted ", " quoted)
      if(quoted)
        string(APPEND out "inline constexpr std::string_view k${camel}[] = {${quoted}};\n")
        list(APPEND entries "    {\"${name}\", ${kind}_fields::k${camel}}")
      else()
        list(APPEND entries "    {\"${name}\", {}}")
      endif()
    endforeach()
    list(JOIN enumerators ", " enumerators)
    list(JOIN entries ",\n" entries)
    camel_case(${kind} Kind)
    string(APPEND out "}  // namespace ${kind}_fields\n\n"
      "enum class ${Kind} { ${enumerators} };\n"
      "inline constexpr Message k${Kind}s[] = {\n${entries}};\n"
      "constexpr const Message& Of(${Kind} message) {\n"
      "  return k${Kind}s[static_cast<std::size_t>(message)];\n}\n"
      "constexpr std::optional<${Kind}> ${Kind}Named(std::string_view name) {\n"
      "  for (std::size_t i = 0; i < std::size(k${Kind}s); ++i) {\n"
      "    if (k${Kind}s[i].name == name) return static_cast<${Kind}>(i);\n  }\n"
      "  return std::nullopt;\n}\n")
  endforeach()
  string(APPEND out "\n}  // namespace platform::page_protocol\n")
  file(CONFIGURE OUTPUT "${OUT}" CONTENT "${out}" @ONLY)

elseif(MODE STREQUAL "script")
  # The script's side: PROTOCOL, protocolCalls(handlers) and protocolReports(post).
  set(js "// Made by the build from the page protocol's table (platform/PageProtocol.json).\n")
  string(APPEND js "  var PROTOCOL = Object.freeze({api: '${api}', reportHandler: '${handler}'});\n\n"
    "  // The program's calls as the script's object: each call's message, by the table's field\n"
    "  // names, becomes its handler's arguments in the table's order.\n"
    "  function protocolCalls(handlers) {\n    var api = {};\n")
  set(quoted_calls)
  foreach(name IN LISTS call_names)
    list(APPEND quoted_calls "'${name}'")
    set(arguments)
    foreach(field IN LISTS calls_${name}_fields)
      list(APPEND arguments "message['${field}']")
    endforeach()
    list(JOIN arguments ", " arguments)
    if(arguments)
      string(APPEND js "    api['${name}'] = function (message) {\n"
        "      message = message || {};\n"
        "      return handlers.${name}(${arguments});\n    };\n")
    else()
      string(APPEND js "    api['${name}'] = function () { return handlers.${name}(); };\n")
    endif()
  endforeach()
  list(JOIN quoted_calls ", " quoted_calls)
  string(APPEND js "    [${quoted_calls}].forEach(function (name) {\n"
    "      if (typeof handlers[name] !== 'function') throw new Error('no handler for ' + name);\n"
    "    });\n    return api;\n  }\n\n"
    "  // The script's reports, each a function of its fields in the table's order.\n"
    "  function protocolReports(post) {\n    return Object.freeze({\n")
  # Built as one string: a list's elements would split at the semicolons of the code.
  set(separator "")
  foreach(name IN LISTS report_names)
    set(members "'${type_field}': '${name}'")
    foreach(field IN LISTS reports_${name}_fields)
      string(APPEND members ", '${field}': ${field}")
    endforeach()
    list(JOIN reports_${name}_fields ", " parameters)
    string(APPEND js "${separator}      ${name}: function (${parameters}) {\n"
                     "        post({${members}});\n      }")
    set(separator ",\n")
  endforeach()
  string(APPEND js "\n    });\n  }")

  file(READ "${SCRIPT}" text)
  string(FIND "${text}" "{{PROTOCOL}}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${SCRIPT} has no {{PROTOCOL}} for the page protocol")
  endif()
  string(REPLACE "{{PROTOCOL}}" "${js}" text "${text}")
  string(REPLACE "{{FORGET_KEYS_ADDRESS}}" "${forget}" text "${text}")
  # As bytes: a raw string literal would end at the first )" of its own delimiter in the text.
  string(HEX "${text}" hex)
  string(LENGTH "${hex}" hexlength)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
         bytes "${bytes}")
  file(CONFIGURE OUTPUT "${OUT}" CONTENT
"// Made by the build from ${SCRIPT} and the page protocol's table.
#pragma once

inline constexpr char ${NAME}[] = {
${bytes}0x00};
" @ONLY)

elseif(MODE STREQUAL "docs")
  set(md "| direction | message | fields | what it does |\n|---|---|---|---|\n")
  foreach(kind calls reports)
    if(kind STREQUAL "calls")
      set(direction "program → page")
      set(what does)
    else()
      set(direction "page → program")
      set(what says)
    endif()
    string(JSON count LENGTH "${table}" ${kind})
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON name GET "${table}" ${kind} ${i} name)
      string(JSON text GET "${table}" ${kind} ${i} ${what})
      list(JOIN ${kind}_${name}_fields ", " fields)
      string(APPEND md "| ${direction} | `${name}` | ${fields} | ${text} |\n")
    endforeach()
  endforeach()
  string(APPEND md "\n| field | what it holds |\n|---|---|\n")
  string(JSON nfields LENGTH "${table}" fields)
  math(EXPR last "${nfields} - 1")
  foreach(i RANGE ${last})
    string(JSON field MEMBER "${table}" fields ${i})
    string(JSON text GET "${table}" fields ${field})
    string(APPEND md "| `${field}` | ${text} |\n")
  endforeach()
  if(OUT)
    file(WRITE "${OUT}" "${md}")
  endif()
  set(begin "<!-- page protocol: made from platform/PageProtocol.json -->\n")
  set(end "<!-- end of page protocol -->")
  file(READ "${DOCS}" docs)
  string(FIND "${docs}" "${begin}" from)
  string(FIND "${docs}" "${end}" to)
  if(from EQUAL -1 OR to EQUAL -1)
    message(FATAL_ERROR "${DOCS} has no page protocol table between its marks; it should carry:\n${begin}${md}${end}")
  endif()
  string(LENGTH "${begin}" beginlength)
  math(EXPR from "${from} + ${beginlength}")
  math(EXPR length "${to} - ${from}")
  string(SUBSTRING "${docs}" ${from} ${length} shown)
  if(NOT shown STREQUAL md)
    message(FATAL_ERROR "${DOCS}: the page protocol table differs from the table's; it should read:\n${begin}${md}${end}")
  endif()
else()
  message(FATAL_ERROR "PageProtocol.cmake: MODE header, script or docs")
endif()
