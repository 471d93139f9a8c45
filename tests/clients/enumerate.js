// Enumerator over CKestrow from JScript: both directions, a snapshot, moveFirst.
// The counters, the checks and finish() come from prelude.js, beside this script.
eval(new ActiveXObject("Scripting.FileSystemObject")
         .OpenTextFile(WScript.ScriptFullName.replace(/[^\\]*$/, "prelude.js"))
         .ReadAll());

function walk(c) {
  var s = "";
  for (var e = new Enumerator(c); !e.atEnd(); e.moveNext()) s += e.item();
  return s;
}

var c = new ActiveXObject("Kestrow.CKestrow");
check("empty", walk(c) == "");
c.Add("a", "A");
c.Add("b", "B");
c.Add("c", "C");
check("forwards", walk(c) == "abc");
c.EnumDirection = 1;
check("backwards", walk(c) == "cba");
c.EnumDirection = 0;

var e = new Enumerator(c);
c.Remove("A");
c.Add("d");
var s = "";
for (; !e.atEnd(); e.moveNext()) s += e.item();
check("snapshot", s == "abc");
e.moveFirst();
check("moveFirst", e.item() == "a");
check("current state", walk(c) == "bcd");

finish();
