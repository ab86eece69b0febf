-- Turns a program's page of the documentation into its manual page (pandoc -s -t man):
--   * NAME from the metadata `program` and `whatis`, in the form whatis(1) and lexgrog read;
--   * the page's opening, before its first section: its usage lines (code blocks) as SYNOPSIS, the rest as
--     DESCRIPTION; the page's own title dropped;
--   * every other section one level up, so the page's sections are the manual's;
--   * a link to another page of the documentation names that page's installed file (metadata `docdir`), a
--     link inside the page becomes its text;
--   * a table becomes a list, a paragraph per row under its first cell, since a terminal's lines are too
--     narrow for the documentation's tables; with more than two columns each further cell is named by its
--     column's heading;
--   * SEE ALSO from the metadata `see_also`, and the documentation folder.

local function text(meta, key)
  if meta[key] == nil then
    error("manpage.lua: the metadata '" .. key .. "' is missing")
  end
  return pandoc.utils.stringify(meta[key])
end

local docdir

function Meta(meta)
  docdir = text(meta, "docdir")
end

function Link(link)
  local page = link.target:match("^([%w%-_]+%.md)$") or link.target:match("^([%w%-_]+%.md)#")
  if page then
    return pandoc.Code(docdir .. "/" .. page)
  end
  return link.content
end

function Table(tbl)
  local simple = pandoc.utils.to_simple_table(tbl)
  local items = pandoc.List()
  for _, row in ipairs(simple.rows) do
    local term = pandoc.utils.blocks_to_inlines(row[1])
    local definition = pandoc.List()
    for column = 2, #row do
      local cell = row[column]
      if #row > 2 then
        local heading = pandoc.utils.blocks_to_inlines(simple.headers[column] or {})
        local named = pandoc.List({ pandoc.Emph(heading), pandoc.Str(":"), pandoc.Space() })
        named:extend(pandoc.utils.blocks_to_inlines(cell))
        definition:insert(pandoc.Para(named))
      else
        definition:extend(cell)
      end
    end
    items:insert({ term, { definition } })
  end
  return pandoc.DefinitionList(items)
end

function Pandoc(doc)
  local meta = doc.meta
  local program, whatis = text(meta, "program"), text(meta, "whatis")

  local blocks = pandoc.List({
    pandoc.Header(1, "NAME"),
    pandoc.Para({ pandoc.Str(program), pandoc.Space(), pandoc.Str("-"), pandoc.Space(), pandoc.Str(whatis) }),
    pandoc.Header(1, "SYNOPSIS"),
  })
  local dropped_title, in_opening = false, true
  local description = pandoc.List({ pandoc.Header(1, "DESCRIPTION") })
  for _, block in ipairs(doc.blocks) do
    if block.t == "Header" and block.level == 1 and not dropped_title then
      dropped_title = true
    elseif in_opening and block.t ~= "Header" then
      -- The opening's usage lines are the synopsis; the rest of it describes the program.
      if block.t == "CodeBlock" then
        blocks:insert(block)
      else
        description:insert(block)
      end
    elseif block.t == "Header" then
      if in_opening then
        in_opening = false
        blocks:extend(description)
      end
      block.level = math.max(1, block.level - 1)
      if block.level == 1 then
        block.content = { pandoc.Str(pandoc.text.upper(pandoc.utils.stringify(block.content))) }
      end
      blocks:insert(block)
    else
      blocks:insert(block)
    end
  end

  if in_opening then
    blocks:extend(description)
  end

  local see = pandoc.List()
  for _, page in ipairs(meta.see_also or {}) do
    if #see > 0 then
      see:insert(pandoc.Str(","))
      see:insert(pandoc.Space())
    end
    see:insert(pandoc.Strong({ pandoc.Str(pandoc.utils.stringify(page)) }))
  end
  blocks:insert(pandoc.Header(1, "SEE ALSO"))
  if #see > 0 then
    blocks:insert(pandoc.Para(see))
  end
  blocks:insert(pandoc.Para({ pandoc.Str("The"), pandoc.Space(), pandoc.Str("whole"), pandoc.Space(),
    pandoc.Str("documentation"), pandoc.Space(), pandoc.Str("is"), pandoc.Space(), pandoc.Str("in"),
    pandoc.Space(), pandoc.Code(docdir), pandoc.Str(".") }))

  doc.blocks = blocks
  return doc
end

-- In this order: the metadata is read before the links are rewritten.
return { { Meta = Meta }, { Link = Link, Table = Table }, { Pandoc = Pandoc } }
