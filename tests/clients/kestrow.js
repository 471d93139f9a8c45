// CKestrow through late binding from JScript: the members by name, the default member called as
// a function, and the collection's errors as exceptions.
// The counters, the checks and finish() come from prelude.js, beside this script.
eval(new ActiveXObject("Scripting.FileSystemObject")
         .OpenTextFile(WScript.ScriptFullName.replace(/[^\\]*$/, "prelude.js"))
         .ReadAll());

var c = new ActiveXObject("Kestrow.CKestrow");
c.Add("a", "KeyA");
c.Add(2, "KeyB", "tag b");
c.Add("zero", "KeyZero", "", 1);
c.Add(3.5, "", "after a", 3);
check("count", c.Count == 4);
check("default member by key and position", c("keyb") == 2 && c(1) == "zero" && c("KEYA") == "a");
check("Item by name", c.Item(3) == 3.5 && c.Item("KeyZero") == "zero");
check("tags", c.Tag(2) == "" && c.Tag("KeyB") == "tag b" && c.Tag(3) == "after a");
check("the empty key is a key", c.Key(3) == "" && c.Exists("") && c("") == 3.5);
check("Exists", c.Exists("keya") && !c.Exists("nokey") && c.Exists(4) && !c.Exists(5));
check("Index", c.Index("KeyB") == 4);

c.Item("KeyA") = "changed";
check("let Item", c(2) == "changed");
c.Key(2) = "Renamed";
check("let Key", c("renamed") == "changed" && !c.Exists("KeyA"));
c.Tag(1) = "t";
check("let Tag", c.Tag("KeyZero") == "t");
c.Move(1, 4);
check("Move before the last", c(3) == "zero" && c.Index("KeyZero") == 3);
c.Remove("KeyZero");
check("Remove", c.Count == 3 && !c.Exists("KeyZero"));

var inner = new ActiveXObject("Kestrow.CKestrow");
c.Add(inner, "obj");
check("object item", c("obj").Count == 0);

checkError("missing key", function () { return c("nothing"); }, 0x80041F41,
           "Item 'NOTHING' not found in this collection");
checkError("position 0", function () { return c.Item(0); }, 0x80041F41, "Item '0' not found in this collection");
checkError("duplicate key", function () { c.Add(1, "RENAMED"); }, 0x800401C9,
           "This key is already associated with an element of this collection");
// An explicit undefined arrives as Empty: a given argument, not an omitted one.
checkError("both before and after", function () { c.Add(1, "new", "", undefined, 1); }, 0x80040005,
           "Invalid procedure call or argument");
checkError("MatchCase with items", function () { c.MatchCase = true; }, 0x80041F45,
           "The MatchCase property cannot be changed when there are items in the collection");
checkError("object as index", function () { return c(inner); }, 0x8004000D, "Type mismatch");
check("failed calls changed nothing", c.Count == 4 && !c.Exists("new"));

c.Clear();
check("Clear", c.Count == 0);
c.MatchCase = true;
check("MatchCase", c.MatchCase == true);

finish();
