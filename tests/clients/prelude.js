// What every client script here starts with: the counters and the checks. A script loads this
// text at its start and ends with finish().
var passed = 0, failed = 0;

function check(name, ok) {
  if (ok) {
    passed++;
  } else {
    failed++;
    WScript.Echo("FAIL " + name);
  }
}

// Runs f, which must throw the collection's error with this number (as an unsigned value) and
// description.
function checkError(name, f, number, description) {
  try {
    f();
    failed++;
    WScript.Echo("FAIL " + name + ": no error");
  } catch (e) {
    var got = e.number >>> 0;
    if (got == number && e.description == description) {
      passed++;
    } else {
      failed++;
      WScript.Echo("FAIL " + name + ": " + got.toString(16) + " " + e.description);
    }
  }
}

// Prints the closing line and quits with the number of failed checks.
function finish() {
  WScript.Echo(passed + " passed, " + failed + " failed");
  WScript.Quit(failed);
}
