# The kestrow program itself, on the committed sample that the Linux library wrote: every
# subcommand, exit statuses, and the round trip through JSON. On the Windows builds it runs
# under Wine through the emulator.
#   cmake -DKESTROW=... [-DEMULATOR=...] -DDATA=... -DWORK=... -P program_test.cmake

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# The program gets names relative to its working folder: the same on every build.
file(COPY ${DATA}/sample.kcol ${DATA}/sample.json ${DATA}/truncated.kcol ${DATA}/cut.kcol ${DATA}/dup.kcol
  DESTINATION ${WORK})
file(READ ${WORK}/sample.kcol sample HEX)

set(failures 0)

# run(NAME STATUS ARGS...): runs the program, checks its exit status; leaves out and err.
macro(run name status)
  execute_process(COMMAND ${EMULATOR} ${KESTROW} ${ARGN}
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "${status}")
    message(SEND_ERROR "${name}: exit status ${rc}, expected ${status}\n${out}${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

macro(expect name text haystack)
  string(FIND "${haystack}" "${text}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${name}: no \"${text}\" in:\n${haystack}")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

run(export 0 export --codepage 1252 sample.kcol -o exported.json)
file(READ ${WORK}/exported.json exported)
file(READ ${WORK}/sample.json expected)
if(NOT exported STREQUAL expected)
  message(SEND_ERROR "export: the JSON differs from sample.json:\n${exported}")
  math(EXPR failures "${failures} + 1")
endif()

run(import 0 import sample.json -o back.kcol)
file(READ ${WORK}/back.kcol back HEX)
if(NOT back STREQUAL sample)
  message(SEND_ERROR "import: the file differs from sample.kcol")
  math(EXPR failures "${failures} + 1")
endif()

run(show 0 show --codepage 1252 sample.kcol)
expect(show "Count          7" "${out}")
expect(show "Object {11111111-2222-3333-4444-555555555555}" "${out}")

run(check 0 check --codepage 1252 sample.kcol)
expect(check "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}  1 object, first in record 7" "${out}")

# The sample's first 60 bytes: status 1 and one line naming the file and the offset.
run(truncated 1 check truncated.kcol)
expect(truncated "kestrow: truncated.kcol: offset 59: record 2 of 7: the data ends inside an item record" "${err}")
# The README's examples: the sample's first 99 bytes, which end inside record 3's tag, and two
# records whose keys differ only in case.
run(cut 1 show cut.kcol)
expect(cut "2  plain  \"answer\"           Long 42" "${out}")
expect(cut "Decoding stopped in record 3 of 7." "${out}")
expect(cut "kestrow: cut.kcol: offset 99: record 3 of 7: the data ends inside counted text" "${err}")
run(dup 1 check dup.kcol)
expect(dup "dup.kcol: 72 bytes, header and 2 records" "${out}")
expect(dup "kestrow: dup.kcol: offset 57: record 2 of 2: the key \"APPLE\" of record 1 again: Load drops" "${err}")
run(usage 2 show)
run(help 0 import --help)
expect(help "Usage: kestrow import" "${out}")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failed")
endif()
message("kestrow program: all passed")
