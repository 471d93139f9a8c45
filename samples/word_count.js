// Word count: counts the words of a text in a CKestrow keyed by word (keys ignore case), then
// lists them in alphabetical order through a CCollectionString that Sort puts in order.
//   cscript //nologo word_count.js
// This sample checks its own results, so that the project's tests can run it: its last line says
// how many of those checks held.
var text = "The quick brown fox jumps over the lazy dog. The dog sleeps; the fox runs.";

var counts = new ActiveXObject("Kestrow.CKestrow");
var words = text.match(/[A-Za-z']+/g);
for (var i = 0; i < words.length; i++) {
  if (counts.Exists(words[i])) {
    counts.Item(words[i]) = counts(words[i]) + 1;   // "the" finds the item of "The"
  } else {
    counts.Add(1, words[i]);                        // the value 1, the word as its key
  }
}
WScript.Echo(counts.Count + " different words");

// Keys() returns an array of Strings, which JScript cannot read: read the keys with Key(i).
var alphabetical = new ActiveXObject("Kestrow.CCollectionString");
for (var i = 1; i <= counts.Count; i++) {
  alphabetical.Add(counts.Key(i).toLowerCase());
}
alphabetical.Sort();
for (var e = new Enumerator(alphabetical); !e.atEnd(); e.moveNext()) {
  WScript.Echo("  " + e.item() + " " + counts(e.item()));
}

// Items() of a CKestrow is an array of Variants: VBArray turns it into a JScript array (from 0).
var items = new VBArray(counts.Items()).toArray();
var top = 0;
for (var i = 1; i < items.length; i++) {
  if (items[i] > items[top]) top = i;
}
WScript.Echo("Most frequent: " + counts.Key(top + 1) + " (" + items[top] + " times)");

var held = 0, failed = 0;
function expect(what, ok) {
  if (ok) {
    held++;
  } else {
    failed++;
    WScript.Echo("Unexpected: " + what);
  }
}
expect("10 different words", counts.Count == 10);
expect("the: 4, fox: 2", counts("THE") == 4 && counts("fox") == 2);
expect("the first in order is brown", alphabetical(1) == "brown" && alphabetical(10) == "the");
expect("the most frequent is The", counts.Key(top + 1) == "The");
WScript.Echo(held + " passed, " + failed + " failed");
WScript.Quit(failed);
