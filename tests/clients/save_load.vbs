' Save and Load from VBScript: values of every kind a script makes, a collection inside a
' collection, the merge of a file into a collection that holds items, and the errors, which
' leave the previous file as it was.
Option Explicit
' The checks, Finish and the error numbers come from prelude.vbs, which scripts/client-test
' puts here.

Dim fso, folder, f, c, d, s, inner, a, n, e
Set fso = CreateObject("Scripting.FileSystemObject")
folder = fso.BuildPath(fso.GetSpecialFolder(2), fso.GetTempName())
fso.CreateFolder folder
f = fso.BuildPath(folder, "items.kcol")

' The smallest file: a header and one record, 47 bytes.
Set c = CreateObject("Kestrow.CKestrow")
c.Add CLng(5), "k"
c.Save f
Check "one item in 47 bytes", fso.GetFile(f).Size = 47

' Values of every kind, keys, tags and the collection's settings come back.
c.Clear
c.MatchCase = True
c.EnumDirection = 1
c.Add "text", "a", "tag a"
c.Add 42, "A"
c.Add 2.5
c.Add DateSerial(2024, 1, 2), "date"
c.Add True, "bool"
c.Add Null, "null"
c.Add Empty, "empty"
c.Add Array(1, "two", Array(3)), "array"
c.Add CCur(1.25), "currency"
c.Save f, True
Set d = CreateObject("Kestrow.CKestrow")
d.Load f
Check "count", d.Count = 9
Check "MatchCase and EnumDirection", d.MatchCase And d.EnumDirection = 1
Check "text, key and tag", d("a") = "text" And d.Tag("a") = "tag a" And d("A") = 42
Check "keyless double", d(3) = 2.5 And d.Key(3) = ""
Check "date", d("date") = DateSerial(2024, 1, 2) And VarType(d("date")) = vbDate
Check "boolean", d("bool") = True And VarType(d("bool")) = vbBoolean
Check "null and empty", IsNull(d("null")) And IsEmpty(d("empty"))
a = d("array")
Check "array", UBound(a) = 2 And a(1) = "two" And a(2)(0) = 3
Check "currency", VarType(d("currency")) = vbCurrency And d("currency") = 1.25

' A collection inside a collection, and one of strings, come back as collections.
Set inner = CreateObject("Kestrow.CKestrow")
inner.Add "deep", "x", "inner tag"
Set s = CreateObject("Kestrow.CCollectionString")
s.Add "string", "y"
c.Clear
c.Add inner, "inner"
c.Add s, "strings"
c.Add "after"
c.Save f, True
Set d = CreateObject("Kestrow.CKestrow")
d.Load f
Check "nested collection", IsObject(d("inner")) And d("inner")("x") = "deep" And d("inner").Tag(1) = "inner tag"
Check "nested string collection", IsObject(d("strings")) And d("strings")("Y") = "string"
Check "after the objects", d(3) = "after"
' The string collection takes each collection inside as the text of the bytes it was saved in,
' and goes on past it.
Set s = CreateObject("Kestrow.CCollectionString")
s.Load f
Check "string collection loads past collections", s.Count = 3 And Len(s("inner")) > 0 And s(3) = "after"

' Merging: appended after the items there; a duplicate key kept or replaced.
c.Clear
c.MatchCase = False
c.Add "one", "k1"
c.Add "two"
c.Save f, True
Set d = CreateObject("Kestrow.CKestrow")
d.Add "mine", "K1", "my tag"
d.Load f
Check "duplicate ignored", d.Count = 2 And d("k1") = "mine" And d(2) = "two"
d.Load f, False
Check "duplicate replaced", d.Count = 3 And d("k1") = "one" And d.Tag(1) = "my tag"

' The string collection loads the same file, its own and through its general view.
Set s = CreateObject("Kestrow.CCollectionString")
s.Load f
Check "string collection loads", s.Count = 2 And s("K1") = "one"
s.Save f, True
Set d = CreateObject("Kestrow.CKestrow")
d.Load f
Check "string collection saves", d.Count = 2 And VarType(d(1)) = vbString

' Errors: the number, the source, the description; the previous file stays.
n = fso.GetFile(f).Size
On Error Resume Next
c.Save f
CheckError "file exists", Err.Number, Err.Source, Err.Description, &H8004003A, "Kestrow.CKestrow", "File already exists"
Err.Clear
c.Save fso.BuildPath(folder, "missing\x.kcol")
CheckError "missing folder", Err.Number, Err.Source, Err.Description, &H80041F43, "Kestrow.CKestrow", _
  "Unable to save collection to the file '" & fso.BuildPath(folder, "missing\x.kcol") & "'" & vbLf & vbLf & "Path not found"
Err.Clear
c.Add fso
c.Save f, True
CheckError "object that cannot be saved", Err.Number, Err.Source, Err.Description, &H80041F46, "Kestrow.CKestrow", _
  "Object must support IKestrowItem or be persistable"
Err.Clear
c.Remove c.Count
c.Add c
c.Save f, True
CheckError "collection that holds itself", Err.Number, Err.Source, Err.Description, &H8004001C, "Kestrow.CKestrow", _
  "Out of stack space"
Err.Clear
c.Clear
d.Load fso.BuildPath(folder, "none.kcol")
CheckError "no such file", Err.Number, Err.Source, Err.Description, &H80041F44, "Kestrow.CKestrow", _
  "Unable to load the collection from the file '" & fso.BuildPath(folder, "none.kcol") & "'" & vbLf & vbLf & "File not found"
Err.Clear
fso.CreateTextFile(fso.BuildPath(folder, "short.kcol")).Write "short"
s.Load fso.BuildPath(folder, "short.kcol")
CheckError "not a collection file", Err.Number, Err.Source, Err.Description, &H80040141, "Kestrow.CCollectionString", _
  "Invalid file format"
Err.Clear
' A longer file that is not a collection file: its first four bytes, read as EnumDirection, are
' out of range.
fso.CreateTextFile(fso.BuildPath(folder, "text.kcol")).Write "A line of text, read as a collection file."
s.Load fso.BuildPath(folder, "text.kcol")
CheckError "text read as a collection file", Err.Number, Err.Source, Err.Description, &H80040005, _
  "Kestrow.CCollectionString", "Invalid procedure call or argument"
Err.Clear
On Error GoTo 0
Check "previous file kept", fso.GetFile(f).Size = n
Check "no temporary file left", fso.GetFolder(folder).Files.Count = 3

fso.DeleteFolder folder, True
Finish
