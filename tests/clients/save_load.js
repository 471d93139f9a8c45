// Save and Load from JScript: values, keys and tags, a collection inside a collection, and the
// errors as exceptions, which leave the previous file as it was.
// The counters, the checks and finish() come from prelude.js, beside this script.
eval(new ActiveXObject("Scripting.FileSystemObject")
         .OpenTextFile(WScript.ScriptFullName.replace(/[^\\]*$/, "prelude.js"))
         .ReadAll());

var fso = new ActiveXObject("Scripting.FileSystemObject");
var folder = fso.BuildPath(fso.GetSpecialFolder(2), fso.GetTempName());
fso.CreateFolder(folder);
var f = fso.BuildPath(folder, "items.kcol");

var c = new ActiveXObject("Kestrow.CKestrow");
c.Add("text", "a", "tag a");
c.Add(42, "b");
c.Add(2.5);
c.Add(true, "bool");
c.Add(null, "null");
var inner = new ActiveXObject("Kestrow.CKestrow");
inner.Add("deep", "x");
c.Add(inner, "inner");
c.EnumDirection = 1;
c.Save(f);
check("file written", fso.FileExists(f));

var d = new ActiveXObject("Kestrow.CKestrow");
d.Load(f);
check("count", d.Count == 6);
check("values", d("a") == "text" && d("b") == 42 && d(3) == 2.5 && d("bool") === true && d("null") === null);
check("tag and key", d.Tag("a") == "tag a" && d.Key(3) == "");
check("EnumDirection", d.EnumDirection == 1);
check("nested collection", d("inner")("x") == "deep" && d("inner").Count == 1);

// Loaded again: keyed records are duplicates, the keyless one is added again.
d.Load(f);
check("loaded twice", d.Count == 7 && d(7) == 2.5);
d.Load(f, false);
check("duplicates replaced", d.Count == 8);

var s = new ActiveXObject("Kestrow.CCollectionString");
c.Remove("inner");
c.Remove("null");  // Null has no text form: the string collection would refuse the file
c.Save(f, true);
s.Load(f);
check("string collection", s.Count == 4 && s("b") == "42" && s("bool") == "True");

var size = fso.GetFile(f).Size;
checkError("file exists", function () { c.Save(f); }, 0x8004003A, "File already exists");
checkError("missing folder", function () { c.Save(fso.BuildPath(folder, "missing\\x.kcol")); }, 0x80041F43,
           "Unable to save collection to the file '" + fso.BuildPath(folder, "missing\\x.kcol") + "'\n\nPath not found");
c.Add(fso);
checkError("object that cannot be saved", function () { c.Save(f, true); }, 0x80041F46,
           "Object must support IKestrowItem or be persistable");
c.Remove(c.Count);
c.Add(c);
checkError("collection that holds itself", function () { c.Save(f, true); }, 0x8004001C, "Out of stack space");
c.Clear();
checkError("no such file", function () { d.Load(fso.BuildPath(folder, "none.kcol")); }, 0x80041F44,
           "Unable to load the collection from the file '" + fso.BuildPath(folder, "none.kcol") + "'\n\nFile not found");
check("previous file kept", fso.GetFile(f).Size == size && fso.GetFolder(folder).Files.Count == 1);

fso.DeleteFolder(folder, true);
finish();
