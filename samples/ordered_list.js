// An ordered list: a to-do list kept in the order you give it, with Add before other items,
// Move, Sort, Find and an Enumerator in both directions.
//   cscript //nologo ordered_list.js
// JScript cannot leave out an argument in the middle (undefined arrives as Empty, which counts
// as given), so After, which follows Before, is out of its reach: this sample places items with
// Before alone.
// This sample checks its own results, so that the project's tests can run it: its last line says
// how many of those checks held.

// The constants of the type library, which a script does not see.
var colEnumDirBackward = 1, colEnumSortAscendingNoCase = 1, colEnumSortDescendingNoCase = 3;
var vbTextCompare = 1;

// The list as one line: "key=value" in collection order.
function listed(c) {
  var parts = [];
  for (var i = 1; i <= c.Count; i++) parts.push(c.Key(i) + "=" + c(i));
  return parts.join(", ");
}

var todo = new ActiveXObject("Kestrow.CKestrow");
todo.Add("Write the report", "report");
todo.Add("Buy milk", "milk");
todo.Add("Call the bank", "bank", "urgent");            // a tag: any text of your own
todo.Add("Book the train", "train", "", "milk");         // Before: ahead of "milk"
todo.Add("Water the plants", "plants", "", todo.Index("report") + 1);  // just behind "report"
WScript.Echo("Added:  " + listed(todo));

todo.Move("bank", 1);                  // before the item at position 1: to the top
todo.Move("milk", todo.Count);         // before the last item,
todo.Move(todo.Count, "milk");         // and the last before it: "milk" is at the end
WScript.Echo("Moved:  " + listed(todo));
WScript.Echo("The tag of " + todo.Key(1) + ": " + todo.Tag(1));

todo.Sort(colEnumSortAscendingNoCase); // by the values' text, ignoring case (also the default)
WScript.Echo("Sorted: " + listed(todo));
todo.Sort(colEnumSortDescendingNoCase);
WScript.Echo("Descending: " + listed(todo));

// Find returns a new collection of the items whose value matches a pattern (? * # [a-f] [!a-f]).
var found = todo.Find("B*");                      // case-sensitive by default
WScript.Echo("B*:     " + listed(found));
var foundB = found.Count;
found = todo.Find("*THE*", vbTextCompare);
WScript.Echo("*THE* ignoring case: " + listed(found));

// An Enumerator follows EnumDirection; positions stay as they are.
todo.EnumDirection = colEnumDirBackward;
var backwards = [];
for (var e = new Enumerator(todo); !e.atEnd(); e.moveNext()) backwards.push(e.item());
WScript.Echo("Backwards: " + backwards.join("; "));

var held = 0, failed = 0;
function expect(what, ok) {
  if (ok) {
    held++;
  } else {
    failed++;
    WScript.Echo("Unexpected: " + what);
  }
}
expect("sorted descending", listed(todo) == "report=Write the report, plants=Water the plants, " +
       "bank=Call the bank, milk=Buy milk, train=Book the train");
expect("B* found two", foundB == 2);
expect("*THE* found four", found.Count == 4 && found.Exists("train"));
expect("the first item seen backwards is the last", backwards[0] == "Book the train");
expect("keys and tags stay with their items", todo.Tag("bank") == "urgent" && todo.Index("bank") == 3);
WScript.Echo(held + " passed, " + failed + " failed");
WScript.Quit(failed);
