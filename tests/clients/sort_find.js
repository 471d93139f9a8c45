// Sort and Find of both classes from JScript: the four orders and the default one, Find with
// both compare methods, results of the source's class, and the errors as exceptions.
// The counters, the checks and finish() come from prelude.js, beside this script.
eval(new ActiveXObject("Scripting.FileSystemObject")
         .OpenTextFile(WScript.ScriptFullName.replace(/[^\\]*$/, "prelude.js"))
         .ReadAll());

function contents(c) {
  var parts = [];
  for (var i = 1; i <= c.Count; i++) parts.push(c(i));
  return parts.join(",");
}

var progIds = ["Kestrow.CKestrow", "Kestrow.CCollectionString"];
for (var p = 0; p < progIds.length; p++) {
  var progId = progIds[p];
  var c = new ActiveXObject(progId);
  c.Add("b", "k1");
  c.Add("A", "k2");
  c.Add("a", "k3");
  c.Add("B", "k4");
  c.Sort();
  check(progId + " Sort: ascending, case-insensitive", contents(c).toLowerCase() == "a,a,b,b");
  c.Sort(2);
  check(progId + " Sort(2)", contents(c) == "A,B,a,b");
  c.Sort(3);
  check(progId + " Sort(3)", contents(c).toLowerCase() == "b,b,a,a");
  c.Sort(4);
  check(progId + " Sort(4)", contents(c) == "b,a,B,A");
  check(progId + " keys follow their items", c("k2") == "A" && c.Index("k2") == 4);

  c = new ActiveXObject(progId);
  c.Add("Apple", "ka", "first");
  c.Add("apple");
  c.Add("Banana", "kb");
  check(progId + " Find: binary by default", contents(c.Find("A*")) == "Apple");
  check(progId + " Find with text compare", contents(c.Find("a*", 1)) == "Apple,apple");
  var found = c.Find("*");
  check(progId + " keys and tags carried", found.Key(1) == "ka" && found.Tag(1) == "first" && found.Key(2) == "");
  found.Add(5);
  check(progId + " result of the same class",
        (typeof found(4) == "string") == (progId == "Kestrow.CCollectionString"));

  var threw = false;
  try {
    found = c.Find("[a");
    check(progId + " malformed pattern on CKestrow: nothing found", found.Count == 0);
  } catch (e) {
    threw = true;
    check(progId + " malformed pattern: error 93",
          (e.number & 0xFFFF) == 93 && e.description == "Invalid pattern string");
  }
  check(progId + " only the string collection raises", threw == (progId == "Kestrow.CCollectionString"));
}

// Numbers sort as their text.
var n = new ActiveXObject("Kestrow.CKestrow");
n.Add("abc");
n.Add(9);
n.Add(10);
n.Sort();
check("numbers as text", contents(n) == "10,9,abc");

finish();
