// CCollectionString through late binding from JScript: members by name, the default member
// called as a function, Enumerator in both directions, errors as exceptions, and the settings of
// both collection classes reached through GCasts.
// The counters, the checks and finish() come from prelude.js, beside this script.
eval(new ActiveXObject("Scripting.FileSystemObject")
         .OpenTextFile(WScript.ScriptFullName.replace(/[^\\]*$/, "prelude.js"))
         .ReadAll());

function walk(c) {
  var s = "";
  for (var e = new Enumerator(c); !e.atEnd(); e.moveNext()) s += "[" + e.item() + "]" + typeof e.item();
  return s;
}

var g = new ActiveXObject("Kestrow.GCasts");
var c = new ActiveXObject("Kestrow.CCollectionString");
c.Add("a", "KeyA");
c.Add(2, "KeyB", "tag b");
c.Add("zero", "KeyZero", "", 1);
check("count", c.Count == 3);
check("default member", c("keyb") === "2" && c(1) === "zero" && c.Item("KEYA") === "a");
check("tags", c.Tag("KeyB") == "tag b" && c.Tag(1) == "");
c.Item("KeyA") = "changed";
c.Key(2) = "Renamed";
check("written", c("renamed") == "changed" && !c.Exists("KeyA"));
check("forwards", walk(c) == "[zero]string[changed]string[2]string");
c.EnumDirection = 1;
check("backwards", walk(c) == "[2]string[changed]string[zero]string");

checkError("missing key", function () { return c("nothing"); }, 0x80041F41,
           "Item 'NOTHING' not found in this collection");
checkError("duplicate key", function () { c.Add("x", "RENAMED"); }, 0x800401C9,
           "This key is already associated with an element of this collection");
checkError("MatchCase with items", function () { c.MatchCase = true; }, 0x80041F45,
           "The MatchCase property cannot be changed when there are items in the collection");
check("failed calls changed nothing", c.Count == 3);
check("the general view of the same collection", g.CKestrow(c).Count == 3 && typeof g.CKestrow(c).Item(1) == "string");
check("cast to its own interface", g.CCollectionString(c).Count == 3);

var classes = ["Kestrow.CKestrow", "Kestrow.CCollectionString"];
for (var i = 0; i < classes.length; i++) {
  var col = new ActiveXObject(classes[i]);
  var s = g.IKestrowSettings(col);
  check(classes[i] + " settings defaults", s.HashSize == 2048 && s.ItemChunkSize == 512);
  s.ChangeSettings(509, -1, -1, 64);
  check(classes[i] + " ChangeSettings", s.HashSize == 509 && s.ItemInitialSize == 64 && s.ItemChunkSize == 512);
  col.Add("x", "k");
  checkError(classes[i] + " HashSize locked", function () { s.HashSize = 0; }, 0x80041F42,
             "The HashSize property cannot be changed when there are items in the Collection");
  checkError(classes[i] + " size out of range", function () { s.HashLookupChunkSize = 0; }, 0x80040005,
             "Invalid procedure call or argument");
}

finish();
