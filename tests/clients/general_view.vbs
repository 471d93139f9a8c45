' A CCollectionString held in a variable of the general type: every member works on the same
' collection, values are converted to text on the way in and come back as Strings, an object
' cannot be set as an item, and a search by the items' own callback is not supported.
Option Explicit
' The checks, Finish and the error numbers come from prelude.vbs, which scripts/client-test
' puts here.

Dim g, s, v, x, params(0), found
Set g = CreateObject("Kestrow.GCasts")
Set s = CreateObject("Kestrow.CCollectionString")
Set v = g.CKestrow(s)

v.Add 42, "n", "a tag"
v.Add True
v.Add "text", "t", , "n"
Check "one collection", s.Count = 3 And v.Count = 3
Check "42 stored as text", s("n") = "42" And VarType(v("n")) = vbString And v("n") = "42"
Check "Booleans as text", v(3) = "True"
Check "order and tags", v(1) = "text" And v(2) = "42" And v.Tag("n") = "a tag"
v("n") = 2.5
Check "Item let converts", s("n") = "2.5"
v.Key("t") = "renamed"
Check "keys", s.Exists("RENAMED") And v.Index("renamed") = 1
v.Move 1, , 3
Check "Move", s(3) = "text"
Dim item, listed
listed = ""
For Each item In v
  listed = listed & item & " "
Next
Check "For Each", listed = "2.5 True text "

On Error Resume Next
Set v("n") = g
Check "no object as an item", Err.Number = &H8004017C And Err.Source = StringSource And _
    Err.Description = "Invalid property value"
Err.Clear
Set v("not there") = g
Check "refused before the index is looked at", Err.Number = &H8004017C
Err.Clear
v.Add Null, "null"
Check "Null has no text", Err.Number = 13 And Not s.Exists("null")
Err.Clear
v.Add "dup", "N"
Check "errors of the own members", Err.Number = &H800401C9 And Err.Source = StringSource
Err.Clear
Set found = v.FindItems(params)
' Not implemented: the script host reports the status as its error 445.
Check "FindItems not supported", Err.Number = &H80004001 Or Err.Number = 445
Err.Clear
On Error GoTo 0
Check "failed calls changed nothing", s.Count = 3 And s("n") = "2.5"

v.Clear
Check "Clear", s.Count = 0

Finish
