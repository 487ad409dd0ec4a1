# Writes the document's security policy from the shared JSON file into a C++ header, with
# {serviceOrigin} left for the host to fill in.
#   content_security_policy_header(<json file> <output header>)
function(content_security_policy_header json_file header)
  file(READ "${json_file}" json)
  string(JSON count LENGTH "${json}" directives)
  math(EXPR last "${count} - 1")
  set(directives "")
  foreach(i RANGE ${last})
    string(JSON words_count LENGTH "${json}" directives ${i})
    math(EXPR last_word "${words_count} - 1")
    set(words "")
    foreach(j RANGE ${last_word})
      string(JSON word GET "${json}" directives ${i} ${j})
      list(APPEND words "${word}")
    endforeach()
    list(JOIN words " " directive)
    list(APPEND directives "${directive}")
  endforeach()
  list(JOIN directives "; " policy)
  file(CONFIGURE OUTPUT "${header}" CONTENT
"// Generated at build time from contract/contentSecurityPolicy.json; edit that file instead.
#pragma once
#include <string_view>
namespace tolvanex {
inline constexpr std::string_view kContentSecurityPolicyTemplate = R\"policy(@policy@)policy\";
}  // namespace tolvanex
" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${json_file}")
endfunction()
