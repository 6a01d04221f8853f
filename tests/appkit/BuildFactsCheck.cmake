# Runs the build facts generator as a configure step would, with the environment the test
# sets (SOURCE_DATE_EPOCH, an account name with a domain), and checks what it wrote.
#   cmake -DQD_FACTS_SCRIPT=<appkit/BuildFacts.cmake> -DQD_FACTS_SOURCE_DIR=<tree> -P BuildFactsCheck.cmake
include("${QD_FACTS_SCRIPT}")

set(output "$ENV{HOME}/facts/BuildFacts.cpp")
qd_write_build_facts("${QD_FACTS_SOURCE_DIR}" "${output}" "9.8.7" watched)
file(READ "${output}" text)

function(expect pattern what)
    if(NOT text MATCHES "${pattern}")
        message(FATAL_ERROR "${what}: no match for '${pattern}' in\n${text}")
    endif()
endfunction()

# SOURCE_DATE_EPOCH=1700000000 is 2023-11-14 22:13:20 UTC.
expect("\n    20231114221320LL,\n" "the build time follows SOURCE_DATE_EPOCH, in UTC")
expect("\n    \"some.one\",\n    \"9.8.7\",\n" "the account's short name and the version")
expect("\n    \"[0-9a-f]*\",\n    (true|false),\n" "the revision and its state")
