# kestrel_c_string(<variable> <text>): sets <variable> to a C and C++ string literal, quotes
# included, that holds <text> unchanged. The paths of the checkout and the build go into
# the programs this way, and a folder's name may hold a double quote, a backslash, a line
# break, or a question mark (two of them before a character may make a trigraph where a
# strict C mode turns those on).
function(kestrel_c_string variable text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "?" "\\?" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  set(${variable} "\"${text}\"" PARENT_SCOPE)
endfunction()
