# Checks a program's man page or bash completion against what the program
# itself says.  Run with cmake -P and
#   PROGRAM   the program's path;  NAME  its name
#   HELPS     the help invocations, separated by '|' ("--help|merge --help");
#             empty for a program without options (rmacsim)
#   COMMANDS  the subcommands, separated by ','
# and for the man page
#   PAGE      the page (roff)
#   SECTIONS  the headings it must have, separated by ','
#   GROFF     groff's path, or empty to leave out the formatting check
# Every option a help text lists must be the tag of an entry under OPTIONS
# (the line after .TP), and every
# option documented there must be listed by a help text; every command must be
# named by the first help text and documented under COMMANDS, and nothing
# else is.  Without help texts, each argument of the usage line (printed on
# standard error when the program runs without arguments) must be in the
# SYNOPSIS.
# or for the completion
#   COMPLETION  the bash completion file;  BASH  bash's path
#   CASES       further command lines and what must be offered, separated by
#               '|': "WORD... -> OFFER...", run in a directory holding
#               a.csv, b.png, c.svg and d/ ('' is an empty word)
# Completing "-" after each help invocation's command words must offer
# exactly the options that help lists, and completing the first word must
# offer every command.
cmake_minimum_required(VERSION 3.25)
set(problems "")
macro(problem text)
  string(APPEND problems "  ${text}\n")
endmacro()

# The option words (-h, --users) in TEXT, sorted and unique, into `out`.
function(option_words text out)
  # Brackets become blanks first: CMake lists do not split inside [...].
  string(REGEX REPLACE "[][]" " " text "${text}")
  string(REGEX MATCHALL "(^|[ \t\n,|(=\"])--?[A-Za-z][-A-Za-z0-9]*" found "${text}")
  list(TRANSFORM found REPLACE "^[^-]" "")
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# What the program says: per help invocation its option words in
# options_<i> and its command words (before --help) in prefix_<i>.
set(help_text "")
set(first_help "")
string(REPLACE "|" ";" helps "${HELPS}")
set(count 0)
foreach(invocation IN LISTS helps)
  separate_arguments(words UNIX_COMMAND "${invocation}")
  execute_process(COMMAND ${PROGRAM} ${words} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR out STREQUAL "")
    problem("'${NAME} ${invocation}' failed (${status}): ${err}")
  endif()
  if(first_help STREQUAL "")
    set(first_help "${out}")
  endif()
  string(APPEND help_text "${out}\n")
  option_words("${out}" options_${count})
  list(REMOVE_AT words -1)
  set(prefix_${count} ${words})
  math(EXPR count "${count} + 1")
endforeach()
option_words("${help_text}" listed)
string(REPLACE "," ";" commands "${COMMANDS}")
foreach(command IN LISTS commands)
  if(NOT first_help MATCHES "(^|[ \n])${command}([ \n]|$)")
    problem("command ${command}: not named by '${NAME} --help'")
  endif()
endforeach()

if(PAGE)
  # The page as plain text: font changes dropped, roff's escaped minus and
  # backslash as themselves.
  file(READ ${PAGE} roff)
  string(REGEX REPLACE "\\\\f(\\[[^]]*\\]|\\(..|.)" "" text "${roff}")
  string(REPLACE "\\-" "-" text "${text}")
  string(REPLACE "\\e" "\\" text "${text}")

  # The text of section HEADING (up to the next .SH) into `out`.
  function(section heading out)
    string(FIND "${text}" "\n.SH ${heading}\n" start)
    string(FIND "${text}" "\n.SH \"${heading}\"\n" quoted)
    if(start EQUAL -1)
      set(start ${quoted})
    endif()
    if(start EQUAL -1)
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    string(SUBSTRING "${text}" ${start} -1 rest)
    string(SUBSTRING "${rest}" 1 -1 rest)
    string(FIND "${rest}" "\n.SH " end)
    string(SUBSTRING "${rest}" 0 ${end} body)
    set(${out} "${body}" PARENT_SCOPE)
  endfunction()

  # Its title and NAME line are the program's, in section 1.
  string(TOUPPER "${NAME}" title)
  if(NOT text MATCHES "(^|\n)\\.TH ${title} 1 ")
    problem("the title line is not '.TH ${title} 1 ...'")
  endif()
  if(NOT text MATCHES "\n\\.SH NAME\n${NAME} - ")
    problem("the NAME section does not start with '${NAME} \\- '")
  endif()

  string(REPLACE "," ";" sections "${SECTIONS}")
  foreach(heading IN LISTS sections)
    section("${heading}" body)
    if(body STREQUAL "")
      problem("no section ${heading}")
    endif()
  endforeach()

  if(helps)
    # Each option is the tag of an entry (the line after .TP or .TQ).
    section(OPTIONS documented)
    option_words("${documented}" described)
    string(REGEX MATCHALL "\n\\.T[PQ]\n[^\n]*" tags "${documented}")
    string(JOIN "\n" tags ${tags})
    option_words("${tags}" entries)
    foreach(word IN LISTS listed)
      if(NOT word IN_LIST entries)
        problem("${word}: listed by --help, not the tag of an entry under OPTIONS")
      endif()
    endforeach()
    foreach(word IN LISTS described)
      if(NOT word IN_LIST listed)
        problem("${word}: documented under OPTIONS, listed by no --help")
      endif()
    endforeach()
  else()
    execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    string(REGEX MATCH "^Usage: [^ ]+ ([^\n]*)" usage "${err}")
    section(SYNOPSIS synopsis)
    separate_arguments(arguments UNIX_COMMAND "${CMAKE_MATCH_1}")
    if(NOT arguments)
      problem("no usage line on standard error: '${err}'")
    endif()
    foreach(argument IN LISTS arguments)
      string(FIND "${synopsis}" "${argument}" at)
      if(at EQUAL -1)
        problem("usage argument ${argument} is not in the SYNOPSIS")
      endif()
    endforeach()
  endif()

  # Commands: each an entry (a .B/.BI/.BR line after .TP) under COMMANDS.
  section(COMMANDS command_section)
  string(REGEX MATCHALL "\n\\.TP\n\\.B[IR]? +[a-z][-a-z0-9]*" entries "${command_section}")
  list(TRANSFORM entries REPLACE "^\n\\.TP\n\\.B[IR]? +" "")
  foreach(command IN LISTS commands)
    if(NOT command IN_LIST entries)
      problem("command ${command}: not documented under COMMANDS")
    endif()
  endforeach()
  foreach(entry IN LISTS entries)
    if(NOT entry IN_LIST commands)
      problem("COMMANDS documents '${entry}', which is not a command of ${NAME}")
    endif()
  endforeach()

  # The page must format without a warning.
  if(GROFF)
    execute_process(COMMAND ${GROFF} -man -ww -z -Tutf8 ${PAGE} RESULT_VARIABLE status
                    ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
      problem("groff: ${warnings}")
    endif()
  endif()
endif()

if(COMPLETION)
  get_filename_component(here ${CMAKE_CURRENT_LIST_FILE} DIRECTORY)
  string(RANDOM LENGTH 8 tag)
  set(place ${CMAKE_CURRENT_BINARY_DIR}/completion-${NAME}-${tag})
  file(MAKE_DIRECTORY ${place}/d)
  file(TOUCH ${place}/a.csv ${place}/b.png ${place}/c.svg)

  # What the completion offers for NAME WORDS..., sorted, into `out`.
  function(offers out)
    execute_process(COMMAND ${BASH} --norc --noprofile ${here}/complete.bash ${COMPLETION} ${NAME}
                            ${ARGN}
                    WORKING_DIRECTORY ${place} RESULT_VARIABLE status OUTPUT_VARIABLE reply
                    ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      problem("completing '${NAME} ${ARGN}' failed (${status}): ${err}")
    endif()
    string(STRIP "${reply}" reply)
    string(REPLACE "\n" ";" reply "${reply}")
    set(${out} "${reply}" PARENT_SCOPE)
    set(problems "${problems}" PARENT_SCOPE)
  endfunction()

  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    offers(offered ${prefix_${i}} -)
    if(NOT offered STREQUAL options_${i})
      problem("'${NAME} ${prefix_${i}} -' offers '${offered}', its --help lists '${options_${i}}'")
    endif()
  endforeach()
  offers(first "''")
  foreach(command IN LISTS commands)
    if(NOT command IN_LIST first)
      problem("command ${command}: not offered as the first word")
    endif()
  endforeach()

  string(REPLACE "|" ";" cases "${CASES}")
  foreach(case IN LISTS cases)
    string(REGEX MATCH "^(.*) ->(.*)$" matched "${case}")
    string(REPLACE " " ";" words "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" expected)
    string(REPLACE " " ";" expected "${expected}")
    offers(offered ${words})
    if(NOT offered STREQUAL expected)
      problem("'${NAME} ${CMAKE_MATCH_1}' offers '${offered}', expected '${expected}'")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${place})
endif()

if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${NAME} and its ${PAGE}${COMPLETION} disagree:\n${problems}")
endif()
