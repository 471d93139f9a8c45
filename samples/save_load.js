// Save and Load: writes a collection to a file, reads it into new collections (Load merges the
// file after the items a collection holds), and shows how an error reaches the script.
//   cscript //nologo save_load.js
// This sample checks its own results, so that the project's tests can run it: its last line says
// how many of those checks held.
var fso = new ActiveXObject("Scripting.FileSystemObject");
var file = fso.BuildPath(fso.GetSpecialFolder(2), "kestrow-sample-prices-js.kcol");  // in %TEMP%

var prices = new ActiveXObject("Kestrow.CKestrow");
prices.Add(1.25, "apple", "fruit");
prices.Add(0.5, "lemon", "fruit");
prices.Add(3, "bread");
prices.Save(file, true);              // true: replace the file if it is there
WScript.Echo("Saved " + prices.Count + " items to " + file);

// Load adds the file's items to those a collection holds: here, to one item of its own.
var copy = new ActiveXObject("Kestrow.CKestrow");
copy.Add(2, "milk");
copy.Load(file);
WScript.Echo("Loaded: " + copy.Count + " items; apple costs " + copy("apple") + " (" + copy.Tag("apple") + ")");

// A key that is there already keeps its item, unless IgnoreDuplicates is false.
prices.Item("apple") = 1.5;
prices.Save(file, true);
copy.Load(file);
WScript.Echo("Loaded again: apple " + copy("apple"));
copy.Load(file, false);
WScript.Echo("Loaded with IgnoreDuplicates false: apple " + copy("apple"));

// A CCollectionString reads the same file, each value as its text.
var names = new ActiveXObject("Kestrow.CCollectionString");
names.Load(file);
WScript.Echo("As text: bread " + names("bread") + ", " + typeof names("bread"));

// Errors are exceptions: e.number holds 0x80040000 + the number of the reference (8004 here),
// as a negative number; e.number >>> 0 shows it unsigned.
var missing = 0;
try {
  copy.Load(fso.BuildPath(fso.GetSpecialFolder(2), "kestrow-sample-missing.kcol"));
} catch (e) {
  missing = (e.number >>> 0) - 0x80040000;
  WScript.Echo("Error " + missing + ": " + e.description.replace("\n\n", ": "));
}
fso.DeleteFile(file);

var held = 0, failed = 0;
function expect(what, ok) {
  if (ok) {
    held++;
  } else {
    failed++;
    WScript.Echo("Unexpected: " + what);
  }
}
expect("merged after the own item", copy.Count == 4 && copy.Key(1) == "milk" && copy.Index("apple") == 2);
expect("values and tags", copy("apple") == 1.5 && copy("bread") === 3 && copy.Tag("lemon") == "fruit");
expect("text", names("bread") === "3" && names.Count == 3);
expect("error 8004", missing == 8004);
WScript.Echo(held + " passed, " + failed + " failed");
WScript.Quit(failed);
